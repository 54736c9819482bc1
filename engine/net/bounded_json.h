#pragma once

#include "engine/net/receiver_limits.h"

#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <functional>

namespace trovane {

// Reads JSON text that came from outside this device: request bodies, posted and
// scanned peer records. The depth and the number of values are checked while the
// tree is built, so no text can make a tree deeper or larger than the bounds
// (a deep tree is what later copies and walks would recurse into).
// Malformed text or UTF-8 throws the reader's own parse error; a text past a
// bound throws FormatError saying which bound.
nlohmann::json readBoundedJson(QByteArrayView text, const ReceiverLimits& limits = {});

// The same, under the same bounds, but each element of the top-level object's
// list `streamedMember` goes to `onElement` as soon as it is read and is not
// kept: a list of many entries (a large session's files) never stands in memory
// as one tree. The returned tree holds that member as an empty list.
nlohmann::json readBoundedJson(QByteArrayView text, const char* streamedMember,
                               const std::function<void(nlohmann::json&& element)>& onElement,
                               const ReceiverLimits& limits = {});

} // namespace trovane
