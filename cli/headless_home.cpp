#include "cli/headless_home.h"

#include "l10n/localization_lookup.h"

#include <QLocale>

namespace trovane::cli {
namespace {

HomeServices headlessServices(HomeServices services, const NetworkEnvironment& network,
                              SyncQueries syncQueries)
{
    // The profile's own view of the interfaces (a bound receiver names one address).
    services.network = &network;
    services.syncQueries = std::move(syncQueries);
    return services;
}

HomeSettings withoutWindow(HomeSettings settings)
{
    settings.window = false;
    return settings;
}

} // namespace

HeadlessHome::HeadlessHome(CliContext& context, bool acceptAll, ReceiverBinding binding,
                           UploaderFactory makeUploader, HomeSettings settings, SyncQueries syncQueries)
    : port(context, TerminalPortOptions{false, acceptAll}),
      location(*context.store, context.profile.documentsFolder),
      receiving(*context.store, *context.network, location, std::move(binding)),
      state(headlessServices(
                HomeServices{*context.store, clock, waits, port,
                             lookupAppLocalizations(chooseLanguageCode(QLocale::system().uiLanguages())),
                             receiving, std::move(makeUploader), context.profile.documentsFolder},
                *context.network, std::move(syncQueries)),
            withoutWindow(std::move(settings)))
{
}

} // namespace trovane::cli
