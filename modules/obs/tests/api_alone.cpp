// The engine's interface stands alone: this unit is built with only the interface
// folder and the Win32 layer's two type headers on its include path.
#include "IObsCore.h"
