#include "documents/pdf_text_layer.h"

#include "errors.h"

#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtEndian>
#include <map>
#include <set>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// Font names compared without case, blanks or punctuation ("NotoSansCJKjp-Regular").
QString name_key(QString name) {
    static const QRegularExpression subset_tag(u"^/?[A-Z]{6}\\+"_s);
    name.remove(subset_tag);
    QString key;
    for (const QChar c : name)
        if (c.isLetterOrNumber())
            key += c.toLower();
    return key;
}

// The PostScript name (name table, id 6), which the PDF writer uses as the font's base name.
QString postscript_name(const QRawFont& font) {
    const QByteArray table = font.fontTable("name");
    const auto u16 = [&table](qsizetype at) -> quint16 {
        return at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at) : 0;
    };
    const int count = u16(2);
    const int strings = u16(4);
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (u16(record + 6) != 6)
            continue;
        const int platform = u16(record);
        const qsizetype length = u16(record + 8);
        const qsizetype offset = strings + u16(record + 10);
        if (offset + length > table.size())
            continue;
        const QByteArray bytes = table.mid(offset, length);
        if (platform == 3 || platform == 0) {
            QString text;
            for (qsizetype j = 0; j + 1 < bytes.size(); j += 2)
                text += QChar(qFromBigEndian<quint16>(bytes.constData() + j));
            return text;
        }
        return QString::fromLatin1(bytes);
    }
    return {};
}

struct UsedFont {
    QRawFont font;
    QHash<quint32, char32_t> character_of_glyph; // the document's character for each glyph
};

quint32 glyph_of(const QRawFont& font, char32_t code) {
    return font.glyphIndexesForString(QString::fromUcs4(&code, 1)).value(0);
}

// Every font the documents' lines were shaped with, by name key, and each glyph's character.
QHash<QString, UsedFont> used_fonts(const QList<const QTextDocument*>& documents,
                                    const std::set<char32_t>& characters) {
    QHash<QString, UsedFont> fonts;
    for (const QTextDocument* document : documents) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (!layout)
                continue;
            for (int i = 0; i < layout->lineCount(); ++i) {
                for (const QGlyphRun& run : layout->lineAt(i).glyphRuns()) {
                    const QRawFont font = run.rawFont();
                    for (const QString& name : {postscript_name(font), font.familyName()}) {
                        const QString key = name_key(name);
                        if (key.isEmpty() || fonts.contains(key))
                            continue;
                        UsedFont used{font, {}};
                        // Ascending, so a glyph shared by two characters of the document is
                        // named by the lower one (a blank rather than a no-break space).
                        for (const char32_t c : characters)
                            if (const quint32 glyph = glyph_of(font, c); glyph && !used.character_of_glyph.contains(glyph))
                                used.character_of_glyph.insert(glyph, c);
                        fonts.insert(key, used);
                    }
                }
            }
        }
    }
    return fonts;
}

// The glyph-to-text map of a ToUnicode stream: code -> UTF-16 text.
std::map<quint32, QString> parse_to_unicode(const QByteArray& cmap) {
    std::map<quint32, QString> map;
    const auto text_of = [](const QString& hex) {
        QString text;
        for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
            text += QChar(char16_t(hex.mid(i, 4).toUShort(nullptr, 16)));
        return text;
    };
    const QString source = QString::fromLatin1(cmap);
    static const QRegularExpression sections(u"beginbf(char|range)(.*?)endbf\\1"_s,
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression token(u"<([0-9A-Fa-f]*)>|\\[|\\]"_s);
    for (const QRegularExpressionMatch& section : sections.globalMatch(source)) {
        const bool range = section.captured(1) == u"range";
        QStringList tokens;
        for (const QRegularExpressionMatch& t : token.globalMatch(section.captured(2)))
            tokens << (t.captured(0).startsWith(u'<') ? t.captured(1) : t.captured(0));
        for (qsizetype i = 0; i < tokens.size();) {
            if (!range) {
                if (i + 1 >= tokens.size())
                    break;
                map[tokens[i].toUInt(nullptr, 16)] = text_of(tokens[i + 1]);
                i += 2;
                continue;
            }
            if (i + 2 >= tokens.size())
                break;
            const quint32 low = tokens[i].toUInt(nullptr, 16);
            const quint32 high = tokens[i + 1].toUInt(nullptr, 16);
            i += 2;
            if (tokens[i] == u"[") {
                ++i;
                for (quint32 code = low; i < tokens.size() && tokens[i] != u"]"; ++code, ++i)
                    map[code] = text_of(tokens[i]);
                ++i;
            } else {
                QString first = text_of(tokens[i++]);
                for (quint32 code = low; code <= high && !first.isEmpty(); ++code) {
                    map[code] = first;
                    first.back() = QChar(char16_t(first.back().unicode() + 1));
                }
            }
        }
    }
    return map;
}

QByteArray write_to_unicode(const std::map<quint32, QString>& map) {
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = map.cbegin();
    while (it != map.cend()) {
        QByteArray block;
        int n = 0;
        // A CMap block holds at most 100 entries.
        for (; it != map.cend() && n < 100; ++it, ++n) {
            block += '<' + QByteArray::number(it->first, 16).rightJustified(4, '0') + "> <";
            for (const QChar c : it->second)
                block += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
            block += ">\n";
        }
        out += QByteArray::number(n) + " beginbfchar\n" + block + "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// The document's character for a glyph the writer named `text`, or `text` when it stands.
QString document_character(const QString& text, const UsedFont* font, const std::set<char32_t>& characters) {
    const QList<uint> codes = text.toUcs4();
    if (codes.size() != 1 || characters.count(codes[0]))
        return text;
    if (font) {
        if (const quint32 glyph = glyph_of(font->font, codes[0]))
            if (const auto found = font->character_of_glyph.constFind(glyph); found != font->character_of_glyph.cend())
                return QString::fromUcs4(&found.value(), 1);
    }
    // Without the font, a compatibility form (a Kangxi radical) still reads as its ideograph.
    const QString folded = text.normalized(QString::NormalizationForm_KC);
    if (folded.toUcs4().size() == 1 && characters.count(folded.toUcs4()[0]))
        return folded;
    return text;
}

} // namespace

QByteArray repair_pdf_text_layer(const QByteArray& pdf, const QList<const QTextDocument*>& documents) {
    std::set<char32_t> characters;
    for (const QTextDocument* document : documents)
        for (const uint c : document->toRawText().toUcs4())
            characters.insert(c);
    characters.insert(U' ');
    const QHash<QString, UsedFont> fonts = used_fonts(documents, characters);

    try {
        QPDF reader;
        reader.setSuppressWarnings(true);
        reader.processMemoryFile("document.pdf", pdf.constData(), size_t(pdf.size()));
        std::set<QPDFObjGen> done;
        for (QPDFObjectHandle object : reader.getAllObjects()) {
            if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/Font"))
                continue;
            QPDFObjectHandle to_unicode = object.getKey("/ToUnicode");
            if (!to_unicode.isStream() || !done.insert(to_unicode.getObjGen()).second)
                continue;
            QPDFObjectHandle base = object.getKey("/BaseFont");
            const auto font = fonts.constFind(name_key(QString::fromStdString(base.isName() ? base.getName() : "")));
            const UsedFont* used = font == fonts.cend() ? nullptr : &font.value();

            const std::shared_ptr<Buffer> data = to_unicode.getStreamData(qpdf_dl_generalized);
            std::map<quint32, QString> map =
                parse_to_unicode(QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())));
            bool changed = false;
            for (auto& [code, text] : map) {
                const QString fixed = document_character(text, used, characters);
                changed = changed || fixed != text;
                text = fixed;
            }
            if (changed)
                to_unicode.replaceStreamData(write_to_unicode(map).toStdString(), QPDFObjectHandle::newNull(),
                                             QPDFObjectHandle::newNull());
        }
        QPDFWriter writer(reader);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), qsizetype(out->getSize()));
    } catch (const std::exception& error) {
        throw FileError(u"PDFの文字情報を書き込めませんでした: %1"_s.arg(QString::fromLocal8Bit(error.what())));
    }
}

} // namespace qd
