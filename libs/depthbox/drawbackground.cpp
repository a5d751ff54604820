// Draws the volume window's background picture at build time: a soft vertical gradient, light
// blue-grey at the top to near white at the bottom, saved as a 24-bit BMP.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.bmp\n", argv[0]);
        return 2;
    }
    QImage image(256, 256, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, QColor(186, 200, 222));
    gradient.setColorAt(1, QColor(246, 246, 242));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "BMP") ? 0 : 1;
}
