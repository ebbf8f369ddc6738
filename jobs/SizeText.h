#pragma once

#include <QString>
#include <QtGlobal>

// Byte counts as text with binary units ("1 byte", "128 KiB", "16 MiB") and
// back. The texts are translated in the context "SizeSpinBox".

// The largest binary unit that divides v exactly, so the text never rounds:
// 1536 reads "1536 bytes", 1572864 reads "1536 KiB".
QString formatSize(quint64 v);

// A number followed by an optional unit word (binary "KiB".."PiB", decimal
// "KB".."PB", "byte(s)"; case ignored). Text that is not of that form is read
// as a plain decimal number, and anything unreadable gives 0. Arithmetic wraps
// at 64 bits.
quint64 parseSize(const QString &text);
