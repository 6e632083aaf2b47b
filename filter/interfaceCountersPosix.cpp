// Natively there is no interface counter to read.
#include "filter/interfaceCounters.h"

bool ReadInterfaceUnicast(InterfaceUnicast*) { return false; }
bool ReadInterfaceUnicastOf(DWORD, InterfaceUnicast*) { return false; }
