#pragma once

// How the windows follow the screen's scale (125 %, 150 %, 200 % …): set once, before the
// application object exists, since Qt reads these settings only when it starts.
class HighDpi
{
public:
    static void prepare();
};
