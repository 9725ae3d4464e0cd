// Texts from the network, update files and the device are printed on a user's
// terminal; an escape sequence in them could clear or retitle it, or hide what
// follows. These helpers make such texts inert while keeping them readable.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// `text` with every character a terminal would act on written as an escape:
// C0 controls and DEL as "\n", "\r", "\t" or "\xNN", C1 controls, the
// bidirectional controls and the line and paragraph separators as "\uNNNN",
// bytes that are not UTF-8 as "\xNN", and a backslash as "\\" so an escape
// in the input cannot pass for one of ours. Printable UTF-8 (Chinese
// included) stays as it is. With `keepLineBreaks`, "\n" passes for messages
// that span lines.
std::string TerminalSafe(std::string_view text, bool keepLineBreaks = false);

// JSON text (already produced by a JSON writer, so C0 controls are escaped)
// with DEL, the C1 controls and the bidirectional overrides inside its strings written
// as \uNNNN escapes: still valid JSON, and inert on a terminal.
std::string JsonTerminalSafe(std::string_view json);

}  // namespace orvane
