#!/usr/bin/env python3
"""Generates the typed AppLocalizations interface from the English catalogue.

Every key of l10n/en.json becomes one const member function; its parameters are the
message's arguments in order of first appearance ("count" is an int, everything else a
QString). Screens and logic call these functions, so a key that is missing or misspelt
fails to compile instead of showing a raw key at run time.

Usage: generate_app_localizations.py EN_JSON OUTPUT_DIR
"""

import json
import keyword
import re
import sys
from pathlib import Path

IDENTIFIER = re.compile(r"^[a-z][A-Za-z0-9]*$")
CPP_KEYWORDS = {
    "and", "auto", "bool", "break", "case", "catch", "char", "class", "const", "default", "delete",
    "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend",
    "goto", "if", "inline", "int", "long", "namespace", "new", "not", "operator", "or", "private",
    "protected", "public", "register", "return", "short", "signed", "sizeof", "static", "struct",
    "switch", "template", "this", "throw", "true", "try", "typedef", "typename", "union", "unsigned",
    "using", "virtual", "void", "volatile", "while", "emit", "signals", "slots",
}
# Members of the generated class that are not messages.
RESERVED = {"languageCode", "layoutDirection", "catalogue"}
SELECT_TYPES = {"plural", "select", "selectordinal"}
QUOTING_FOLLOWERS = "{}'#|"


class PatternError(Exception):
    pass


class ArgumentScanner:
    """Collects the argument names of an ICU MessageFormat pattern, in order of first use.

    The catalogue never quotes (it writes ’ instead of '), so a lone apostrophe is text,
    exactly as ICU reads it; an apostrophe that ICU would take as a quote is refused.
    """

    def __init__(self, text):
        self.text = text
        self.names = []

    def scan(self):
        end = self.message(0, nested=False)
        if end != len(self.text):
            raise PatternError("unexpected '}' at offset %d" % end)
        return self.names

    def message(self, i, nested):
        text = self.text
        while i < len(text):
            c = text[i]
            if c == "'" and i + 1 < len(text) and text[i + 1] in QUOTING_FOLLOWERS:
                raise PatternError("apostrophe before %r at offset %d would start ICU quoting" % (text[i + 1], i))
            if c == "#":
                raise PatternError("'#' at offset %d: write {count} instead" % i)
            if c == "{":
                i = self.argument(i + 1)
                continue
            if c == "}":
                if nested:
                    return i
                raise PatternError("unmatched '}' at offset %d" % i)
            i += 1
        if nested:
            raise PatternError("unterminated branch")
        return i

    def argument(self, i):
        text = self.text
        end = self.find_any(i, ",}")
        name = text[i:end].strip()
        if not IDENTIFIER.match(name):
            raise PatternError("argument name %r is not a lowerCamelCase identifier" % name)
        if name not in self.names:
            self.names.append(name)
        if text[end] == "}":
            return end + 1
        type_end = self.find_any(end + 1, ",}")
        kind = text[end + 1:type_end].strip()
        if kind not in SELECT_TYPES or text[type_end] != ",":
            raise PatternError("argument {%s, %s}: only simple and plural arguments are used" % (name, kind))
        return self.branches(type_end + 1)

    def branches(self, i):
        text = self.text
        count = 0
        while True:
            while i < len(text) and text[i].isspace():
                i += 1
            if i >= len(text):
                raise PatternError("unterminated plural argument")
            if text[i] == "}":
                if count == 0:
                    raise PatternError("plural argument without branches")
                return i + 1
            start = i
            while i < len(text) and not text[i].isspace() and text[i] != "{":
                i += 1
            if not text[start:i]:
                raise PatternError("missing selector at offset %d" % start)
            while i < len(text) and text[i].isspace():
                i += 1
            if i >= len(text) or text[i] != "{":
                raise PatternError("selector %r without a branch" % text[start:i])
            i = self.message(i + 1, nested=True) + 1
            count += 1

    def find_any(self, i, chars):
        for j in range(i, len(self.text)):
            if self.text[j] in chars:
                return j
        raise PatternError("unterminated argument at offset %d" % i)


def read_catalogue(path):
    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        duplicates = sorted({k for k in keys if keys.count(k) > 1})
        if duplicates:
            raise PatternError("duplicate keys: " + ", ".join(duplicates))
        return dict(pairs)

    with open(path, encoding="utf-8") as f:
        catalogue = json.load(f, object_pairs_hook=no_duplicates)
    if not isinstance(catalogue, dict):
        raise PatternError("the catalogue must be a JSON object")
    return catalogue


def entries(catalogue):
    result = []
    for key, pattern in catalogue.items():
        if not IDENTIFIER.match(key) or key in CPP_KEYWORDS or key in RESERVED or keyword.iskeyword(key):
            raise PatternError("key %r cannot name a member function" % key)
        if not isinstance(pattern, str):
            raise PatternError("%s: the message must be a string" % key)
        try:
            names = ArgumentScanner(pattern).scan()
        except PatternError as error:
            raise PatternError("%s: %s" % (key, error)) from None
        for name in names:
            if name in CPP_KEYWORDS:
                raise PatternError("%s: argument %r cannot name a parameter" % (key, name))
        result.append((key, pattern, names))
    return result


def parameter(name):
    return "int count" if name == "count" else "const QString& %s" % name


def argument(name):
    value = "qint64(count)" if name == "count" else name
    return "{QStringLiteral(\"%s\"), %s}" % (name, value)


def comment(pattern):
    return pattern.replace("\\", "\\\\").replace("\n", "\\n")


HEADER = """\
// Generated from l10n/en.json by l10n/generate_app_localizations.py. Do not edit.
#pragma once

#include "l10n/message_catalogue.h"

#include <QString>
#include <Qt>

#include <memory>

namespace trovane {

// The messages of one language. Copies are cheap and share the immutable catalogue.
// Counted messages choose their plural form by the language's rules and write the
// count as plain ASCII digits.
class AppLocalizations final
{
public:
    explicit AppLocalizations(std::shared_ptr<const MessageCatalogue> catalogue);

    // The language code ("en", "ar", …) whose plural rules the messages follow.
    QString languageCode() const;
    Qt::LayoutDirection layoutDirection() const;

%(declarations)s
private:
    std::shared_ptr<const MessageCatalogue> m_catalogue;
};

} // namespace trovane
"""

SOURCE = """\
// Generated from l10n/en.json by l10n/generate_app_localizations.py. Do not edit.
#include "l10n/app_localizations.h"

namespace trovane {

AppLocalizations::AppLocalizations(std::shared_ptr<const MessageCatalogue> catalogue)
    : m_catalogue(std::move(catalogue))
{
}

QString AppLocalizations::languageCode() const
{
    return m_catalogue->languageCode();
}

Qt::LayoutDirection AppLocalizations::layoutDirection() const
{
    return m_catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}
%(definitions)s
} // namespace trovane
"""


def generate(catalogue_entries):
    declarations = []
    definitions = []
    for key, pattern, names in catalogue_entries:
        params = ", ".join(parameter(n) for n in names)
        declarations.append("    // %s\n    QString %s(%s) const;\n" % (comment(pattern), key, params))
        args = ", ".join(argument(n) for n in names)
        call = "QStringLiteral(\"%s\")" % key + (", {%s}" % args if args else "")
        definitions.append(
            "\nQString AppLocalizations::%s(%s) const\n{\n    return m_catalogue->format(%s);\n}\n"
            % (key, params, call))
    return (HEADER % {"declarations": "".join(declarations)},
            SOURCE % {"definitions": "".join(definitions)})


def write_if_changed(path, text):
    # Keeps the timestamps of unchanged outputs so that dependants are not rebuilt.
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    try:
        header, source = generate(entries(read_catalogue(argv[1])))
    except (PatternError, ValueError) as error:
        sys.exit("%s: %s" % (argv[1], error))
    out = Path(argv[2])
    out.mkdir(parents=True, exist_ok=True)
    write_if_changed(out / "app_localizations.h", header)
    write_if_changed(out / "app_localizations.cpp", source)


if __name__ == "__main__":
    main(sys.argv)
