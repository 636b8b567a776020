#pragma once

#include "branding.h"

#include <QString>

// Which product a program serves, as the files beside it or the registry tell: the branding,
// the interface language, the program's folder and the registered installation. Loading it
// reads and never ends the program; whoever loads it decides what an unknown product means.
class Product
{
public:
    Branding branding;
    // The folder of the program ("TS.ini", "service.ini").
    QString programDir;
    // The installation the uninstall entry records; empty when the branding came from "TS.ini"
    // beside the program (an installer) or nothing is recorded.
    QString installDir;
    // The branding came from "TS.ini" beside the program.
    bool fromIni = false;

    // "TS.ini" lies beside the program, or an installation of the product is recorded.
    bool isKnown() const;
    // The interface language: Chinese unless the branding says "en_us".
    bool chinese() const;
    // "TesmarKD" for the partner code "KDRender", "TesmarQLV" for every other code.
    QString key() const;
    // The key of the registry's records: from "TS.ini" the product key; without it the program
    // lies inside an installation, whose path tells the product, falling back to the partner key.
    QString recordKey() const;

    static Product load(const QString &programDir);
};
