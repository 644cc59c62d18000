#pragma once

#include <QString>

class ObsOperations;
struct ProductComponent;

// Whether this OBS can make a stinger the way the module does it: OBS 31 or 32, a main window with its
// own "add transition" method, and a configurable stinger type.
bool stingerTransitionsAvailable(const ObsOperations &obs);

// Has the host's main window make a new stinger transition, answers its name dialog, closes the
// properties dialog it leaves open, and configures the new transition with the video and its transition
// point. The transition that was current stays current. Returns null on success, otherwise the locale
// key of the failure. Runs the host's modal name dialog inside the call: anything may happen meanwhile,
// including the destruction of the caller.
const char *installStingerTransition(ObsOperations &obs, const ProductComponent &component, const QString &filePath);
