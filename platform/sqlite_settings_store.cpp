/*
 * Keeps settings and progress entries in one SQLite database with two tables. Every setting is
 * stored as text beside a number for its kind, and the typed getters and setters all pass through
 * one read() and one write() that check or set that kind. Reads throw SettingsError when SQLite
 * fails, while single-statement writes go through runWrite(), which logs the failure and returns
 * false. Ordinary writes wait for the disk; progress writes lower that setting on the shared
 * connection for their duration and raise it again afterwards.
 */
#include "platform/sqlite_settings_store.h"

#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/owner_only_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace trovane {
namespace {

// Owns one prepared statement from construction to scope end. Parameters are numbered from 1 but
// result columns from 0.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        // On failure SQLite leaves the handle null, so nothing needs releasing when the
        // constructor throws and the destructor does not run.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw SettingsError(QStringLiteral("Settings store query failed: %1").arg(sqlite3_errmsg(db)));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // this function returns, before step() runs. A null QString is bound as empty text, not as
        // NULL, so it satisfies the NOT NULL columns.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    int step() { return sqlite3_step(m_stmt); }
    QString columnText(int column) const
    {
        // The text is fetched before its length, so the byte count is that of the UTF-8 form. The
        // pointer only holds until the next step, hence the copy into a QString.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    int columnInt(int column) const { return sqlite3_column_int(m_stmt, column); }
    qint64 columnInt64(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs one statement that changes the store; failures are logged and reported as false.
template <typename Bind> bool runWrite(sqlite3* db, const char* sql, const QString& key, Bind bind)
{
    try {
        // Preparing may throw; the catch below turns that into the same false as a failed step.
        // The key is used only for the log line.
        Statement statement(db, sql);
        bind(statement);
        if (statement.step() == SQLITE_DONE)
            return true;
        logDiagnostic(QStringLiteral("Trovane could not write setting %1: %2")
                          .arg(key, QString::fromUtf8(sqlite3_errmsg(db))));
    } catch (const SettingsError& error) {
        logDiagnostic(error.message());
    }
    return false;
}

} // namespace

SqliteSettingsStore::SqliteSettingsStore(const QString& databasePath) : m_path(databasePath)
{
    createOwnerOnlyDirectory(QFileInfo(databasePath).absolutePath());
    // The file has to exist before the open below, whose flags do not include SQLITE_OPEN_CREATE.
    createOwnerOnlyFile(databasePath);
    const QByteArray path = QFile::encodeName(databasePath);
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails. The reason is copied from
        // it before it is closed; a null handle means it could not be allocated.
        const QString reason =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SettingsError(
            QStringLiteral("Could not open the settings store %1: %2").arg(databasePath, reason));
    }
    // Set before the first statement, so that a lock held by another process is waited for, up to
    // 5 seconds, instead of failing at once, also during the setup below.
    sqlite3_busy_timeout(m_db, 5000);
    // WAL lets the desktop program and the command line share the file; FULL makes
    // every committed write durable before it reports success.
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=FULL");
    execute("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
            "value TEXT NOT NULL)");
    // The rowid keeps the order entries were first added in; an upsert keeps it.
    execute(
        "CREATE TABLE IF NOT EXISTS entries (list TEXT NOT NULL, key TEXT NOT NULL, value INTEGER NOT NULL, "
        "UNIQUE (list, key))");
}

SqliteSettingsStore::~SqliteSettingsStore()
{
    sqlite3_close(m_db);
}

void SqliteSettingsStore::execute(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is allocated by SQLite, so it is copied first and then freed.
        const QString reason = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        throw SettingsError(QStringLiteral("Settings store %1 failed: %2").arg(m_path, reason));
    }
}

std::optional<QString> SqliteSettingsStore::read(const QString& key, Kind kind) const
{
    Statement statement(m_db, "SELECT kind, value FROM settings WHERE key = ?1");
    statement.bind(1, key);
    const int rc = statement.step();
    // The key is unique, so the first step decides: done means no such key, a row means found, and
    // anything else is an error.
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        throw SettingsError(QStringLiteral("Could not read setting %1: %2").arg(key, sqlite3_errmsg(m_db)));
    // A value of another kind reads as absent, so text() on a key last set by setBoolean() gives
    // nothing rather than "1".
    if (statement.columnInt(0) != int(kind))
        return std::nullopt;
    return statement.columnText(1);
}

bool SqliteSettingsStore::write(const QString& key, Kind kind, const QString& value)
{
    // The upsert replaces the kind along with the value, so a key can change type: setText() on a
    // former boolean leaves one row, now a text.
    return runWrite(m_db,
                    "INSERT INTO settings (key, kind, value) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
                    key, [&](Statement& statement) {
                        statement.bind(1, key);
                        statement.bind(2, int(kind));
                        statement.bind(3, value);
                    });
}

std::optional<QString> SqliteSettingsStore::text(const QString& key) const
{
    return read(key, Kind::Text);
}

std::optional<bool> SqliteSettingsStore::boolean(const QString& key) const
{
    const auto value = read(key, Kind::Boolean);
    if (!value)
        return std::nullopt;
    // Any stored value other than "1" reads as false.
    return *value == QLatin1String("1");
}

std::optional<QStringList> SqliteSettingsStore::textList(const QString& key) const
{
    const auto value = read(key, Kind::TextList);
    if (!value)
        return std::nullopt;
    // With exceptions switched off, malformed JSON gives a discarded value that is not an array,
    // so it reads as absent.
    const auto json = nlohmann::json::parse(value->toStdString(), nullptr, false);
    if (!json.is_array())
        return std::nullopt;
    QStringList list;
    for (const auto& element : json) {
        // Elements that are not strings are skipped: ["a", 5, "b"] reads as a and b.
        if (element.is_string())
            list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

QStringList SqliteSettingsStore::keys() const
{
    Statement statement(m_db, "SELECT key FROM settings ORDER BY key");
    QStringList result;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW)
        result.append(statement.columnText(0));
    // The loop also ends on an error; without this check a list cut short would pass for a
    // complete one.
    if (rc != SQLITE_DONE)
        throw SettingsError(QStringLiteral("Could not list settings: %1").arg(sqlite3_errmsg(m_db)));
    return result;
}

bool SqliteSettingsStore::setText(const QString& key, const QString& value)
{
    return write(key, Kind::Text, value);
}

bool SqliteSettingsStore::setBoolean(const QString& key, bool value)
{
    return write(key, Kind::Boolean, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool SqliteSettingsStore::setTextList(const QString& key, const QStringList& value)
{
    // Created explicitly as an array so that an empty list is stored as "[]". A default value
    // would be stored as "null", which textList() reads as absent.
    nlohmann::json array = nlohmann::json::array();
    for (const QString& item : value)
        array.push_back(item.toStdString());
    return write(key, Kind::TextList, QString::fromStdString(array.dump()));
}

bool SqliteSettingsStore::remove(const QString& key)
{
    // Removing a key that does not exist also returns true, since a DELETE that matches no row
    // still completes.
    return runWrite(m_db, "DELETE FROM settings WHERE key = ?1", key,
                    [&](Statement& statement) { statement.bind(1, key); });
}

QList<ProgressLedger::Entry> SqliteSettingsStore::entries(const QString& list) const
{
    Statement statement(m_db, "SELECT key, value FROM entries WHERE list = ?1 ORDER BY rowid");
    statement.bind(1, list);
    QList<Entry> result;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW)
        result.append({statement.columnText(0), statement.columnInt64(1)});
    if (rc != SQLITE_DONE)
        throw SettingsError(QStringLiteral("Could not read %1: %2").arg(list, sqlite3_errmsg(m_db)));
    return result;
}

template <typename Write> bool SqliteSettingsStore::withoutWaitingForDisk(Write write)
{
    // In WAL mode NORMAL commits without waiting for the disk: the commit is in
    // the log once written, which outlives the process; FULL (every other write)
    // also outlives the machine.
    execute("PRAGMA synchronous=NORMAL");
    // The write has to open and finish its own transaction in here, because SQLite does not allow
    // the synchronous level to change inside one.
    const bool written = write();
    execute("PRAGMA synchronous=FULL");
    return written;
}

bool SqliteSettingsStore::setTextWithEntries(const QString& key, const QString& value, const QString& list,
                                             const QList<Entry>& entries)
{
    // A Sync rewrites its progress twice per file, and waiting for the disk
    // each time would cost more than sending a small file.
    return withoutWaitingForDisk([&] {
        // IMMEDIATE takes the write lock at the start, so another process writing is waited for
        // here, before any row has changed.
        bool written = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!written)
            logDiagnostic(
                QStringLiteral("Trovane could not write setting %1: %2").arg(key, sqlite3_errmsg(m_db)));
        else
            written = write(key, Kind::Text, value);
        // The first failure stops the loop and skips the commit. Putting an entry that already
        // exists replaces its value, it does not add to it.
        for (qsizetype i = 0; written && i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            written = runWrite(m_db,
                               "INSERT INTO entries (list, key, value) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT(list, key) DO UPDATE SET value = excluded.value",
                               list, [&](Statement& statement) {
                                   statement.bind(1, list);
                                   statement.bind(2, entry.first);
                                   statement.bind(3, entry.second);
                               });
        }
        if (written)
            written = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail
        // because transactions do not nest.
        if (!written)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return written;
    });
}

bool SqliteSettingsStore::setProgressText(const QString& key, const QString& value)
{
    // A single statement commits by itself, so no BEGIN is needed here.
    return withoutWaitingForDisk([&] { return write(key, Kind::Text, value); });
}

bool SqliteSettingsStore::removeProgress(const QString& key)
{
    return withoutWaitingForDisk([&] { return remove(key); });
}

ProgressLedger::EntryTotals SqliteSettingsStore::entryTotals(const QString& list) const
{
    // An aggregate gives one row even when nothing matches. The sum would then be NULL, which
    // coalesce turns into 0, so an unknown list has the totals 0 and 0.
    Statement statement(m_db, "SELECT count(*), coalesce(sum(value), 0) FROM entries WHERE list = ?1");
    statement.bind(1, list);
    if (statement.step() != SQLITE_ROW)
        throw SettingsError(QStringLiteral("Could not read %1: %2").arg(list, sqlite3_errmsg(m_db)));
    return EntryTotals{statement.columnInt64(0), statement.columnInt64(1)};
}

QList<ProgressLedger::Entry> SqliteSettingsStore::entriesAmong(const QString& list,
                                                               const QStringList& keys) const
{
    // One statement per stretch of keys (through the (list, key) index): preparing
    // one per key would cost more than the look-ups themselves.
    constexpr qsizetype keysPerStatement = 500; // well below SQLite's limit on parameters
    QList<Entry> found;
    // With 1200 keys this runs three statements, for 500, 500 and 200 keys; with no keys it runs
    // none and returns an empty list.
    for (qsizetype first = 0; first < keys.size(); first += keysPerStatement) {
        const qsizetype count = std::min(keysPerStatement, keys.size() - first);
        QByteArray sql = "SELECT key, value FROM entries WHERE list = ?1 AND key IN (";
        // Each bare "?" takes the number after the highest so far. The list is ?1, so the
        // stretch's first key is parameter 2, which is the offset used when binding.
        for (qsizetype i = 0; i < count; ++i)
            sql += i == 0 ? "?" : ",?";
        sql += ")";
        Statement statement(m_db, sql.constData());
        statement.bind(1, list);
        for (qsizetype i = 0; i < count; ++i)
            statement.bind(int(i) + 2, keys[first + i]);
        int rc;
        // Keys without an entry are simply missing from the result, and the order of keys is not
        // kept, so match results by key and not by position.
        while ((rc = statement.step()) == SQLITE_ROW)
            found.append({statement.columnText(0), statement.columnInt64(1)});
        if (rc != SQLITE_DONE)
            throw SettingsError(QStringLiteral("Could not read %1: %2").arg(list, sqlite3_errmsg(m_db)));
    }
    return found;
}

bool SqliteSettingsStore::removeEntries(const QString& list)
{
    // The list name stands in for the key in the log line. An empty or unknown list counts as
    // removed.
    return runWrite(m_db, "DELETE FROM entries WHERE list = ?1", list,
                    [&](Statement& statement) { statement.bind(1, list); });
}

} // namespace trovane
