#pragma once

#include <QWidget>

#include <memory>

class Sandbox;

// The part of the window probe that differs by program: lays out in sandbox what the program's
// window needs in the given language, and builds that window. service: the address of the
// stand-in of the maker's servers (the survey's reasons, the installation's report).
std::unique_ptr<QWidget> makeProgramWindow(Sandbox &sandbox, bool chinese, const QString &service);
