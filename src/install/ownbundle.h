#pragma once

#include "bundlerecord.h"

// The record this installer carries in its own image (see BundleRecord): blank as built, filled
// in by the publisher when it makes the installer into a bundle.
class OwnBundle
{
public:
    static BundleRecord record();
};
