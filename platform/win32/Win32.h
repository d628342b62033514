// Everything the Windows-shaped layer offers.
#pragma once
#include "WinTypes.h"
#include "FileSys.h"
#include "Kernel.h"
#include "Module.h"
#include "Process.h"
#include "Profile.h"
#include "Registry.h"
#include "Shell.h"
#include "System.h"
#include "Time.h"
