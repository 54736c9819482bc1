#include "cli/headless_home.h"

#include "l10n/localization_lookup.h"

#include <QLocale>

namespace trovane::cli {

HeadlessHome::HeadlessHome(CliContext& context, bool acceptAll, ReceiverBinding binding,
                           UploaderFactory makeUploader, HomeSettings settings, SyncQueries syncQueries)
    : port(context, TerminalPortOptions{false, acceptAll}),
      location(*context.store, context.profile.documentsFolder),
      receiving(*context.store, *context.network, location, std::move(binding)),
      state(HomeServices{*context.store, clock, waits, port,
                         lookupAppLocalizations(chooseLanguageCode(QLocale::system().uiLanguages())),
                         receiving, std::move(makeUploader), context.profile.documentsFolder, nullptr, nullptr,
                         {}, nullptr, std::move(syncQueries)},
            std::move(settings))
{
}

} // namespace trovane::cli
