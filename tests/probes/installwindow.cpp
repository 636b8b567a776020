#include "sandbox.h"
#include "widget.h"
#include "windowprobe.h"

std::unique_ptr<QWidget> makeProgramWindow(Sandbox &sandbox, bool chinese)
{
    sandbox.writeBranding({{"name", "泰斯玛"}, {"nameEN", "Tesmar"}, {"lang", chinese ? "zh_cn" : "en_us"}});
    // The window decides its language from the branding.
    return std::make_unique<Widget>();
}
