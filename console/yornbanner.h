#ifndef YORNBANNER_H
#define YORNBANNER_H

#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QWidget>

// The strip of a banner picture that hides the lettering beneath the brand word.
QRect bannerPatch(const QSize &picture);
// The region of a picture that covers a banner of the given size: centred, aspect kept.
QRectF bannerSource(const QSize &picture, const QSize &banner);

class YornBanner : public QWidget
{
public:
    explicit YornBanner(QWidget *parent = nullptr);
    ~YornBanner() override;

    QPixmap image;

protected:
    void paintEvent(QPaintEvent *event) override;
};

#endif
