#include "highdpi.h"

#include <QGuiApplication>

void HighDpi::prepare()
{
    // Without this Qt 5 marks the process aware of the screen's scale and then scales nothing: a
    // 192-dpi screen shows the windows at a quarter of the area they should cover.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // The style sheets' images come as 1x and @2x files; pixmaps and icons then carry the
    // device pixel ratio, so they are drawn from the @2x file where the screen has the pixels.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Rounded to whole factors (Qt 5's default, said here so that it stays), not passed through.
    // The windows are bitmaps on fixed geometry: at a whole factor each image is drawn pixel for
    // pixel from its 1x or @2x file. Passed through, 125 % and 150 % draw the @2x images at 0.625
    // and 0.75 without smoothing (stair-stepped edges on the close cross and the backgrounds),
    // and an X server whose dpi is no multiple of 96 (Xvfb's 100, 193) resamples every image at
    // 1.04 or 1.998. The price: at 125 % the window keeps its 1x size while Qt sizes the fonts
    // for the true dpi, and at 150 % it is drawn at 2x.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
}
