// The message for a filter that could not be made, with the reason in words.
#pragma once

#include "filter/ipHelperTypes.h"

#include <string>

// code is what the platform answered (a Windows error or a WFP HRESULT).
std::string FilterFailureText(DWORD code);
// The same reason for ranges read again that the filter refused: the old stay.
std::string RangesNotReplacedText(DWORD code);
