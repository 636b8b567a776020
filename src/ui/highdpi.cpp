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
    // Rounded to whole factors, not passed through. The windows are bitmaps on fixed geometry:
    // at a whole factor every image is drawn pixel for pixel from its 1x or @2x file, while a
    // factor of 1.25 or 1.5 resamples them (and Xvfb's 100 dpi gives 1.04, which would blur
    // even the 1x look). Qt sizes the fonts for the screen's true dpi within the rounded factor.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
}
