#pragma once

// The JSON member names and status texts of the bodies both ends exchange (the peer
// record's members are engine/identity/qr_peer's). The receiver's large answers and
// the client's file entries are written as text straight into the body for speed and
// spell the same names there.
namespace trovane::protocol::member {

// A session announcement ("/api/session") and a Sync verification ("/api/sync/verify").
inline constexpr char sessionId[] = "sessionId";
inline constexpr char senderDeviceId[] = "senderDeviceId";
inline constexpr char senderDeviceName[] = "senderDeviceName";
inline constexpr char message[] = "message";
inline constexpr char folderName[] = "folderName";
inline constexpr char verifyByMetadata[] = "verifyByMetadata";
inline constexpr char files[] = "files";
// One file of either.
inline constexpr char fileId[] = "fileId";
inline constexpr char fileName[] = "fileName";
inline constexpr char sizeBytes[] = "sizeBytes";
inline constexpr char sha256[] = "sha256";
inline constexpr char modifiedMilliseconds[] = "modifiedMilliseconds";
inline constexpr char mimeType[] = "mimeType";
inline constexpr char relativePath[] = "relativePath";

// The receiver's answers: the upload URLs of a session, a session's status, a cancel.
inline constexpr char uploadUrls[] = "uploadUrls";
inline constexpr char url[] = "url";
inline constexpr char status[] = "status";
inline constexpr char overallStatus[] = "overallStatus";
inline constexpr char bytesReceived[] = "bytesReceived";
inline constexpr char errorMessage[] = "errorMessage";

} // namespace trovane::protocol::member

namespace trovane::protocol::status {

// The "status" texts of the receiver's answers.
inline constexpr char ok[] = "ok";
inline constexpr char paired[] = "paired";
inline constexpr char notReady[] = "not ready";
inline constexpr char completed[] = "completed";
inline constexpr char inProgress[] = "in_progress";

} // namespace trovane::protocol::status

namespace trovane::protocol::error {

// The "error" code words of the receiver's error answers that a sender acts on.
// Any failure the receiver cannot name further is "server_error" with status 500,
// which every sender, old or new, reads as a failed request.
inline constexpr char serverError[] = "server_error";
// The receiver could not store what was sent (its folder cannot be written, its
// disk is full), with status 507 (Insufficient Storage): the sender says so and
// does not try again. A sender that knows no better still reads a failure.
inline constexpr char storageFailed[] = "storage_failed";
inline constexpr int storageFailedStatus = 507;

} // namespace trovane::protocol::error
