#pragma once
// New GUIDs for the clipboard: the text form and the command that copies one.
#include <QString>

namespace qrv {

// A new random (version 4) GUID in its standard text form without braces: 36 characters, 8-4-4-4-12
// upper-case hexadecimal digits joined by hyphens. Empty when no GUID could be made.
QString NewGuidText();

// Puts a new GUID on the clipboard; returns it, or an empty text (and leaves the clipboard alone) when
// none could be made.
QString CopyNewGuidToClipboard();

}  // namespace qrv
