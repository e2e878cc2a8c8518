#include "export/cp932.h"

#include "errors.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace qd {

#ifdef Q_OS_WIN

QByteArray encode_cp932(const QString& text) {
    // glibc's CP932 reads the JIS forms of these signs as their CP932 counterparts; Windows does
    // so only through its best-fit tables, which would also turn "é" into "e". Mapping just these
    // keeps both builds writing the same bytes. Characters beyond the BMP are never in CP932
    // and would otherwise give one "?" per surrogate.
    QString prepared;
    prepared.reserve(text.size());
    for (const char32_t code : text.toUcs4()) {
        switch (code) {
        case 0x301C: prepared += QChar(0xFF5E); break; // wave dash
        case 0x2212: prepared += QChar(0xFF0D); break; // minus sign
        case 0x2016: prepared += QChar(0x2225); break; // double vertical line
        case 0x2014: prepared += QChar(0x2015); break; // em dash
        case 0x00A2: prepared += QChar(0xFFE0); break; // cent
        case 0x00A3: prepared += QChar(0xFFE1); break; // pound
        case 0x00AC: prepared += QChar(0xFFE2); break; // not sign
        case 0x00A5: prepared += QLatin1Char('\\'); break; // yen sign, JIS-Roman 0x5C
        case 0x203E: prepared += QLatin1Char('~'); break;  // overline, JIS-Roman 0x7E
        default:
            if (code > 0xFFFF)
                prepared += QLatin1Char('?');
            else
                prepared += QChar(char16_t(code));
        }
    }
    if (prepared.isEmpty())
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(prepared.utf16());
    const int length = int(prepared.size());
    const int size = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, "?", nullptr);
    if (size <= 0)
        throw Error(QStringLiteral("EncodingError"), QStringLiteral("CP932 conversion failed"));
    QByteArray out(size, Qt::Uninitialized);
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), size, "?", nullptr);
    return out;
}

#else

namespace {

// Length of the UTF-8 sequence that starts with `lead`.
qsizetype utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

class IconvHandle {
public:
    IconvHandle() : cd_(iconv_open("CP932", "UTF-8")) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw Error(QStringLiteral("EncodingError"), QStringLiteral("no CP932 converter on this system"));
    }
    ~IconvHandle() { iconv_close(cd_); }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

} // namespace

QByteArray encode_cp932(const QString& text) {
    QByteArray input = text.toUtf8();
    IconvHandle converter;
    // A CP932 character takes at most two bytes, never more than its UTF-8 form, plus room for "?".
    QByteArray out(input.size() * 2 + 4, Qt::Uninitialized);
    char* in_ptr = input.data();
    size_t in_left = size_t(input.size());
    char* out_ptr = out.data();
    size_t out_left = size_t(out.size());
    while (in_left > 0) {
        if (iconv(converter.get(), &in_ptr, &in_left, &out_ptr, &out_left) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            throw Error(QStringLiteral("EncodingError"), QStringLiteral("CP932 conversion failed"));
        // Not representable (or not valid UTF-8): one "?" for the whole character.
        *out_ptr++ = '?';
        --out_left;
        const size_t skip = std::min(size_t(utf8_sequence_length(static_cast<unsigned char>(*in_ptr))), in_left);
        in_ptr += skip;
        in_left -= skip;
    }
    out.truncate(out_ptr - out.data());
    return out;
}

#endif

} // namespace qd
