#pragma once

#include <string>
#include <string_view>

namespace modcfg {

// Text that came from outside (a plan's cell, a file or port name, the
// module's reply) made safe to show in a message on a terminal: control
// bytes, C1 controls and bytes that are not UTF-8 become C escapes ("\e",
// "\a", "\x9b"), so that nothing quoted can move the cursor, ring or
// recolour the terminal. Escaping twice changes nothing more, so a message
// may be escaped as a whole after its parts were. `keepLineBreaks` leaves
// '\n' alone, for whole messages of several lines.
std::string escapeControls(std::string_view text, bool keepLineBreaks = false);

// Bytes as "41 41 46 41 41  \"AAFAA\"" (hex, then printable ASCII with '.'
// for the rest; "nothing" for none), at most `limit` of them shown, for
// messages that quote bytes from the line or a block.
std::string quoteBytes(std::string_view bytes, std::size_t limit = 48);
// A block field's bytes as "bytes 34 33 30 2E ('430.')", all of them.
std::string quoteFieldBytes(std::string_view bytes);

} // namespace modcfg
