/*
 * Defines each category declared in logging.h under its dotted name, so a QT_LOGGING_RULES rule
 * can match an area by that name.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcBranding, "havrel.branding")
Q_LOGGING_CATEGORY(lcFiles, "havrel.files")
Q_LOGGING_CATEGORY(lcRegistry, "havrel.registry")
Q_LOGGING_CATEGORY(lcProcess, "havrel.process")
Q_LOGGING_CATEGORY(lcExtraction, "havrel.install.extraction")
Q_LOGGING_CATEGORY(lcInstall, "havrel.install")
Q_LOGGING_CATEGORY(lcRemoval, "havrel.uninstall")
Q_LOGGING_CATEGORY(lcUpdate, "havrel.update")
Q_LOGGING_CATEGORY(lcNetwork, "havrel.network")
Q_LOGGING_CATEGORY(lcRun, "havrel.run")
