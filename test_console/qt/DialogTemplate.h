// Dialog templates kept as data (one control per line, in template order) and
// the conversion of their dialog units into pixels as Windows does it.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace pinvale::console {

enum class ControlKind { PushButton, DefPushButton, Text, Edit, AutoRadio, AutoCheck, Icon };

struct ControlTemplate {
    int number = -1;          // -1: no number of its own
    QString name;             // IDC_... or empty
    ControlKind kind = ControlKind::Text;
    QString caption;
    QRect rect;               // dialog units
    QStringList styles;       // WS_TABSTOP, WS_GROUP, WS_DISABLED, ...

    bool HasStyle(const QString& style) const { return styles.contains(style); }
};

struct DialogTemplate {
    int number = 0;
    QString name;
    QString title;
    QSize size;               // dialog units
    QString fontFamily;
    int fontPointSize = 8;
    std::vector<ControlTemplate> controls;
};

// Reads a template from its text form; nullopt with `error` set when a line
// is malformed.
std::optional<DialogTemplate> ParseDialogTemplate(const QString& text, QString* error = nullptr);
// Reads a template shipped in the program's resources; aborts with a message
// when it is missing or malformed, since the program cannot work without it.
DialogTemplate LoadDialogTemplate(const QString& resourcePath);

// The horizontal and vertical dialog base units of a font, in pixels.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};
DialogBaseUnits BaseUnitsOf(const QFont& font);
// Rounds half away from zero, like Windows' MulDiv (without its overflow case).
int MulDiv(int number, int numerator, int denominator);
QRect DialogUnitsToPixels(const QRect& rect, DialogBaseUnits units);
QSize DialogUnitsToPixels(const QSize& size, DialogBaseUnits units);

} // namespace pinvale::console
