/*
 * Parses the tab-separated text form of a dialog template and converts its dialog units to pixels.
 * ParseDialogTemplate skips blank and '#' lines, hands '@dialog' lines to ParseDialogLine and
 * every other line to ParseControlLine, and fails on the first line neither accepts.
 * LoadDialogTemplate reads the resource and stops the program on failure. BaseUnitsOf and MulDiv
 * supply the scale that DialogUnitsToPixels applies: x by units.x/4, y by units.y/8.
 */
#include "DialogTemplate.h"

#include <QFile>
#include <QFontMetrics>

#include <cstdlib>

namespace pinvale::console {

namespace {

std::optional<ControlKind> KindFromName(const QString& name)
{
    static const struct {
        const char* name;
        ControlKind kind;
    } kinds[] = {
        {"PUSHBUTTON", ControlKind::PushButton}, {"DEFPUSHBUTTON", ControlKind::DefPushButton},
        {"LTEXT", ControlKind::Text},            {"EDITTEXT", ControlKind::Edit},
        {"AUTORADIOBUTTON", ControlKind::AutoRadio}, {"AUTOCHECKBOX", ControlKind::AutoCheck},
        {"ICON", ControlKind::Icon},
    };
    for (const auto& entry : kinds) {
        // Exact, case-sensitive match; an unknown kind name makes the control line malformed.
        if (name == QLatin1String(entry.name)) return entry.kind;
    }
    return std::nullopt;
}

bool ToInt(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

bool ParseDialogLine(const QStringList& fields, DialogTemplate* dialog)
{
    // @dialog number name title width height font points
    if (fields.size() != 8) return false;
    int width = 0;
    int height = 0;
    if (!ToInt(fields[1], &dialog->number) || !ToInt(fields[4], &width) || !ToInt(fields[5], &height)
        || !ToInt(fields[7], &dialog->fontPointSize)) {
        return false;
    }
    dialog->name = fields[2];
    dialog->title = fields[3];
    dialog->size = QSize(width, height);
    dialog->fontFamily = fields[6];
    return true;
}

std::optional<ControlTemplate> ParseControlLine(const QStringList& fields)
{
    // Fields: number, name, kind, caption, x, y, width, height, styles; a caption containing a tab
    // shifts the count and fails.
    if (fields.size() != 9) return std::nullopt;
    ControlTemplate control;
    int x = 0, y = 0, width = 0, height = 0;
    const std::optional<ControlKind> kind = KindFromName(fields[2]);
    if (!kind || !ToInt(fields[0], &control.number) || !ToInt(fields[4], &x) || !ToInt(fields[5], &y)
        || !ToInt(fields[6], &width) || !ToInt(fields[7], &height)) {
        return std::nullopt;
    }
    control.name = fields[1] == QLatin1String("-") ? QString() : fields[1];
    control.kind = *kind;
    control.caption = fields[3];
    control.rect = QRect(x, y, width, height);
    // A styles field of '0' means no styles; otherwise they are '|'-separated, e.g.
    // WS_TABSTOP|WS_GROUP gives two entries.
    if (fields[8] != QLatin1String("0")) control.styles = fields[8].split(QLatin1Char('|'));
    return control;
}

} // namespace

std::optional<DialogTemplate> ParseDialogTemplate(const QString& text, QString* error)
{
    DialogTemplate dialog;
    bool haveHeader = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        bool ok = false;
        if (fields[0] == QLatin1String("@dialog")) {
            ok = ParseDialogLine(fields, &dialog);
            // A later @dialog line overwrites the header fields; control lines may come before it.
            haveHeader = haveHeader || ok;
        } else if (const auto control = ParseControlLine(fields)) {
            dialog.controls.push_back(*control);
            ok = true;
        }
        if (!ok) {
            // index + 1 reports lines counted from one, including skipped blank and comment lines.
            if (error) *error = QStringLiteral("line %1 is malformed: %2").arg(index + 1).arg(line);
            return std::nullopt;
        }
    }
    if (!haveHeader) {
        if (error) *error = QStringLiteral("no @dialog line");
        return std::nullopt;
    }
    return dialog;
}

DialogTemplate LoadDialogTemplate(const QString& resourcePath)
{
    QFile file(resourcePath);
    QString error = QStringLiteral("cannot be read");
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (auto dialog = ParseDialogTemplate(QString::fromUtf8(file.readAll()), &error)) return *dialog;
    }
    qFatal("dialog template %s: %s", qPrintable(resourcePath), qPrintable(error));
    std::abort();
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int extent = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The extent of 52 letters divided by 26 is twice the average width, so adding one and halving
    // rounds it: 312 pixels gives 12, then 6.
    return {(extent / 26 + 1) / 2, metrics.height()};
}

int MulDiv(int number, int numerator, int denominator)
{
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    const bool negative = (product < 0) != (denominator < 0);
    // Adding half the divisor to the magnitude before truncating rounds half away from zero:
    // MulDiv(10, 7, 4) is 72 / 4 = 18, and MulDiv(-10, 7, 4) is -18.
    const long long magnitude = (product < 0 ? -product : product) + (half < 0 ? -half : half);
    const long long quotient = magnitude / (denominator < 0 ? -denominator : denominator);
    return static_cast<int>(negative ? -quotient : quotient);
}

QRect DialogUnitsToPixels(const QRect& rect, DialogBaseUnits units)
{
    // Horizontal units are quarters of units.x and vertical ones eighths of units.y. With units
    // {6, 13}, a 50 by 14 rect becomes 75 by 23 pixels, since 182 / 8 = 22.75 rounds up.
    return QRect(MulDiv(rect.x(), units.x, 4), MulDiv(rect.y(), units.y, 8),
                 MulDiv(rect.width(), units.x, 4), MulDiv(rect.height(), units.y, 8));
}

QSize DialogUnitsToPixels(const QSize& size, DialogBaseUnits units)
{
    return QSize(MulDiv(size.width(), units.x, 4), MulDiv(size.height(), units.y, 8));
}

} // namespace pinvale::console
