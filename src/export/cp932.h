#pragma once
// Text in Microsoft's Shift_JIS (code page 932), as Japanese accounting software reads it.
#include <QByteArray>
#include <QString>

namespace qd {

// The text in CP932; every character CP932 cannot represent becomes one "?". Throws Error when
// the platform has no CP932 converter.
QByteArray encode_cp932(const QString& text);

} // namespace qd
