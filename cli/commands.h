#pragma once

#include "cli/cli_context.h"
#include "engine/identity/qr_peer.h"

namespace trovane::cli {

// Each verb returns the process exit code.
int runIdentity(CliContext& context);
int runReceive(CliContext& context);
int runPair(CliContext& context);
int runRename(CliContext& context);
int runConnect(CliContext& context);
int runDevices(CliContext& context);
int runTest(CliContext& context);
int runScan(CliContext& context);
int runSend(CliContext& context);
int runReceived(CliContext& context);
int runReceivingFolder(CliContext& context);
int runSync(CliContext& context);

// A paired device by id, else by name (the newest of that name).
QrPeer pairedDevice(CliContext& context, const QString& idOrName);

} // namespace trovane::cli
