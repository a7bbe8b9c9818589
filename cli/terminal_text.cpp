#include "terminal_text.h"

namespace wavelorn::cli {

QString terminalText(const QString& text, LineBreaks lineBreaks)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        if (!control || (lineBreaks == LineBreaks::Keep && (u == u'\n' || u == u'\t'))) {
            out += c;
            continue;
        }
        const int width = u < 0x80 ? 2 : 4;
        out += (u < 0x80 ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
               QStringLiteral("%1").arg(static_cast<unsigned>(u), width, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

} // namespace wavelorn::cli
