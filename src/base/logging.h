#pragma once

// The suite's diagnostics, one category per area. All of them write to the debug channel with
// file, line and function, and are on by default; QT_LOGGING_RULES can quieten an area
// ("havrel.files.debug=false") when a run is read for another one.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBranding)   // havrel.branding: "TS.ini", the "info" record, service.ini
Q_DECLARE_LOGGING_CATEGORY(lcFiles)      // havrel.files: removals, copies, shortcuts
Q_DECLARE_LOGGING_CATEGORY(lcRegistry)   // havrel.registry: writes, removals and their commits
Q_DECLARE_LOGGING_CATEGORY(lcProcess)    // havrel.process: listings, stops, tools, the instance check
Q_DECLARE_LOGGING_CATEGORY(lcExtraction) // havrel.install.extraction: the package
Q_DECLARE_LOGGING_CATEGORY(lcInstall)    // havrel.install: the installation procedure and report
Q_DECLARE_LOGGING_CATEGORY(lcRemoval)    // havrel.uninstall: the survey, the removal, the clean-up script
Q_DECLARE_LOGGING_CATEGORY(lcRun)        // havrel.run: switches, prompts and their answers, the exit code
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)     // havrel.update: the manifest, checks, downloads, the switch-over
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)    // havrel.network: requests, retries, proxies, redirects, their reasons
