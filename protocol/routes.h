#pragma once

// The routes of a receiver's HTTPS API, as the receiver matches them and every client
// asks for them. Paths are ASCII; ids inside them are percent-encoded by the client.
namespace trovane::protocol {

// GET: the receiver's peer record (its name, addresses, fingerprint, port). Open to
// any device, paired or not.
inline constexpr char infoPath[] = "/api/info";
// POST: a peer record asking to pair; answered before the person decides.
inline constexpr char pairPath[] = "/api/pair";
// POST: which of a Sync's files the receiver already holds, by their metadata.
inline constexpr char syncVerifyPath[] = "/api/sync/verify";
// POST: announces a session of files; answers with one upload URL per file.
inline constexpr char sessionPath[] = "/api/session";

// The routes below carry ids: "/api/{kind}/{session id}/{file id or verb}".
inline constexpr char apiSegment[] = "api";
// POST "/api/upload/{session}/{file}": one file's bytes.
inline constexpr char uploadSegment[] = "upload";
inline constexpr char uploadPrefix[] = "/api/upload/";
// GET "/api/session/{session}/status", POST "/api/session/{session}/cancel".
inline constexpr char sessionSegment[] = "session";
inline constexpr char sessionPrefix[] = "/api/session/";
inline constexpr char statusVerb[] = "status";
inline constexpr char cancelVerb[] = "cancel";

// The answer to an upload of a session the receiving device's person cancelled:
// the sender stops and says so, rather than trying again. The error word is
// `cancelledError`; what arrived stays, and announcing the session again resumes it.
inline constexpr int cancelledStatus = 410;
inline constexpr char cancelledError[] = "cancelled";

} // namespace trovane::protocol
