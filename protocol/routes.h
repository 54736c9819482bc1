#pragma once

namespace trovane::protocol {

} // namespace trovane::protocol
