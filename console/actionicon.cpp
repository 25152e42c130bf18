/*
 * Draws the administrator window's action icons from the button text. The text is lowered and
 * checked against keyword rules in order. The first rule with a keyword contained in the text
 * supplies its strokes, and text that matches no rule gets a fallback figure. Strokes are laid out
 * on a 24-unit grid, scaled by 3 onto a transparent 72 × 72 pixmap, and drawn with a round-capped
 * pen whose colour depends on the text and the primary flag.
 */
#include "adminwindow.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <initializer_list>
#include <vector>

namespace {

// One stroke of a figure, in units of a 24 by 24 grid.
struct Stroke
{
    // The kind decides how draw reads the fields a to f.
    enum Kind { RoundedRect, Ellipse, Arc, Line, Bubble };
    Kind kind;
    // a to d are the box's x, y, width and height, or a line's x1, y1, x2, y2; e is the corner
    // radius or the arc's start angle, f the arc's span; Bubble uses none.
    qreal a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

struct IconRule
{
    // Lowercase substrings; a rule applies when any of them occurs in the lowered text.
    std::vector<const char *> keywords;
    std::vector<Stroke> strokes;
};

Stroke roundedRect(qreal x, qreal y, qreal width, qreal height, qreal radius)
{
    return {Stroke::RoundedRect, x, y, width, height, radius};
}

Stroke ellipse(qreal x, qreal y, qreal width, qreal height)
{
    return {Stroke::Ellipse, x, y, width, height};
}

Stroke arc(qreal x, qreal y, qreal width, qreal height, int start, int span)
{
    // Angles are in sixteenths of a degree, as drawArc takes them: start 0 and span 2880 draw the
    // upper half of the ellipse.
    return {Stroke::Arc, x, y, width, height, qreal(start), qreal(span)};
}

Stroke line(qreal x1, qreal y1, qreal x2, qreal y2)
{
    return {Stroke::Line, x1, y1, x2, y2};
}

const std::vector<IconRule> &iconRules()
{
    // The first match wins, so order matters: "Aggiungi viaggio" contains "viaggi" and takes the
    // trips figure before the "aggiungi" rule is reached. The vector is built once, on first use.
    static const std::vector<IconRule> rules = {
        {{"dashboard"},
            {roundedRect(3, 3, 8, 8, 1.4), roundedRect(13, 3, 8, 5, 1.4),
                roundedRect(3, 13, 8, 8, 1.4), roundedRect(13, 10, 8, 11, 1.4)}},
        {{"gestisci", "viaggi"},
            {roundedRect(3, 8, 18, 12, 1.4), roundedRect(9, 4, 6, 4, 1), line(3, 13, 21, 13),
                line(8, 8, 8, 20), line(16, 8, 16, 20)}},
        {{"aggiungi", "salva"},
            {roundedRect(3, 3, 18, 18, 1.4), line(12, 7, 12, 17), line(7, 12, 17, 12)}},
        {{"prenotaz", "accetta"},
            {roundedRect(3, 5, 18, 16, 1.4), line(3, 10, 21, 10), line(8, 3, 8, 7),
                line(16, 3, 16, 7), line(8, 15, 11, 18), line(11, 18, 17, 12)}},
        {{"utenti"},
            {ellipse(6, 5, 6, 6), ellipse(14.8, 6.8, 4.4, 4.4), arc(2.5, 13, 13, 9, 0, 2880),
                arc(14, 13, 8, 7, 0, 2560)}},
        {{"chat", "messaggio", "invia"},
            {{Stroke::Bubble}, line(7, 10, 17, 10), line(7, 14, 14, 14)}},
        {{"profilo", "nome"}, {ellipse(8, 4, 8, 8), arc(3, 13, 18, 12, 0, 2880)}},
        {{"esci"}, {arc(3, 3, 17, 18, 1120, 3520), line(12, 2, 12, 13)}},
        {{"elimina"},
            {roundedRect(6, 7, 12, 14, 1.4), line(4, 5, 20, 5), line(9, 3, 15, 3),
                line(10, 11, 10, 17), line(14, 11, 14, 17)}},
        {{"verifica"}, {ellipse(3, 3, 18, 18), line(7, 12, 11, 16), line(11, 16, 17, 9)}},
        {{"registr", "account"},
            {ellipse(6, 5, 6, 6), arc(3, 13, 12, 9, 0, 2880), line(18, 8, 18, 17),
                line(14, 12, 22, 12)}},
        {{"accedi"},
            {roundedRect(3, 4, 12, 16, 1.4), line(10, 12, 21, 12), line(17, 8, 21, 12),
                line(17, 16, 21, 12)}},
        {{"apri"},
            {roundedRect(3, 5, 15, 16, 1.4), line(10, 12, 21, 12), line(17, 8, 21, 12),
                line(17, 16, 21, 12)}},
    };
    return rules;
}

const std::vector<Stroke> &fallbackStrokes()
{
    // A circle holding an arrow pointing right.
    static const std::vector<Stroke> strokes
        = {ellipse(3, 3, 18, 18), line(8, 12, 16, 12), line(13, 9, 16, 12), line(13, 15, 16, 12)};
    return strokes;
}

QPainterPath speechBubble()
{
    // A rounded rectangle from (3, 4) to (21, 18) with quadratic corners, and a tail running down
    // to (5, 22) at the lower left.
    QPainterPath path(QPointF(5, 4));
    path.lineTo(19, 4);
    path.quadTo(21, 4, 21, 6);
    path.lineTo(21, 16);
    path.quadTo(21, 18, 19, 18);
    path.lineTo(10, 18);
    path.lineTo(5, 22);
    path.lineTo(5, 18);
    path.quadTo(3, 18, 3, 16);
    path.lineTo(3, 6);
    path.quadTo(3, 4, 5, 4);
    return path;
}

void draw(QPainter &painter, const Stroke &stroke)
{
    const QRectF box(stroke.a, stroke.b, stroke.c, stroke.d);
    switch (stroke.kind) {
    case Stroke::RoundedRect:
        painter.drawRoundedRect(box, stroke.e, stroke.e);
        break;
    case Stroke::Ellipse:
        painter.drawEllipse(box);
        break;
    case Stroke::Arc:
        // Truncated to int because drawArc takes whole sixteenths of a degree.
        painter.drawArc(box, int(stroke.e), int(stroke.f));
        break;
    case Stroke::Line:
        painter.drawLine(QPointF(stroke.a, stroke.b), QPointF(stroke.c, stroke.d));
        break;
    case Stroke::Bubble:
        painter.drawPath(speechBubble());
        break;
    }
}

const std::vector<Stroke> &strokesFor(const QString &lowered)
{
    for (const IconRule &rule : iconRules()) {
        for (const char *keyword : rule.keywords) {
            // A substring test, so "prenotaz" matches both "prenotazione" and "prenotazioni".
            if (lowered.contains(QLatin1String(keyword)))
                return rule.strokes;
        }
    }
    return fallbackStrokes();
}

} // namespace

QIcon AdminWindow::actionIcon(const QString &text, bool primary) const
{
    const QString lowered = text.toLower();
    QPixmap canvas(72, 72);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid onto 72 pixels; the 1.85-unit pen becomes about 5.6 pixels wide.
    painter.scale(3, 3);

    QColor colour(QStringLiteral("#a6dcff"));
    // Text containing "elimina" takes its colour even on a primary button.
    if (lowered.contains(QStringLiteral("elimina")))
        colour = QColor(QStringLiteral("#ffb6be"));
    else if (primary)
        colour = QColor(QStringLiteral("#09213e"));
    painter.setPen(QPen(colour, 1.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // No brush, so closed figures are drawn as outlines.
    painter.setBrush(Qt::NoBrush);

    for (const Stroke &stroke : strokesFor(lowered))
        draw(painter, stroke);
    // The painter is ended before the pixmap is handed to QIcon.
    painter.end();
    return QIcon(canvas);
}
