#pragma once

#include "product.h"

#include <QString>

// What a program's start-up learned, handed by value to its own checks: the product and the
// interface language.
class Session
{
public:
    Product product;
    bool chinese = true;

    // A value of the product's settings key in the user's registry ("InstallDir", "ThirdPart"
    // of an earlier installation); empty when absent.
    QString productSetting(const QString &name) const;

    static Session load(const QString &programDir);
};
