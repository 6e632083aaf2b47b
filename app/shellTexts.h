// The shell's user-visible texts, as ANSI bytes in code page 1251 (the program
// shows them through the "A" functions). The comment after each gives the text.
#pragma once

namespace texts {

inline constexpr char kProgramName[] = "Lumvex";
inline constexpr char kWindowClass[] = "Lumvex_wndlcass";

// Интернет
inline constexpr char kInternet[] = "\xC8\xED\xF2\xE5\xF0\xED\xE5\xF2";
// Интернет (%u мин), as the two texts around the count: the count is written
// without printf, whose MinGW implementation would add about 26 KB to the program
inline constexpr char kInternetMinutesBefore[] = "\xC8\xED\xF2\xE5\xF0\xED\xE5\xF2 (";
// " мин)"
inline constexpr char kInternetMinutesAfter[] = " \xEC\xE8\xED)";
// Включить на...
inline constexpr char kOpenFor[] = "\xC2\xEA\xEB\xFE\xF7\xE8\xF2\xFC \xED\xE0...";
// Отключить через...
inline constexpr char kCloseAfter[] = "\xCE\xF2\xEA\xEB\xFE\xF7\xE8\xF2\xFC \xF7\xE5\xF0\xE5\xE7...";
// Добавить
inline constexpr char kAdd[] = "\xC4\xEE\xE1\xE0\xE2\xE8\xF2\xFC";

// Возникла ошибка при создании ключа в реестре!
inline constexpr char kRegistryKeyError[] =
    "\xC2\xEE\xE7\xED\xE8\xEA\xEB\xE0 \xEE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xF1\xEE\xE7\xE4\xE0\xED\xE8\xE8 "
    "\xEA\xEB\xFE\xF7\xE0 \xE2 \xF0\xE5\xE5\xF1\xF2\xF0\xE5!";
// Вы действительно хотите отключить фильтрацию внешнего трафика?
inline constexpr char kConfirmExit[] =
    "\xC2\xFB \xE4\xE5\xE9\xF1\xF2\xE2\xE8\xF2\xE5\xEB\xFC\xED\xEE \xF5\xEE\xF2\xE8\xF2\xE5 "
    "\xEE\xF2\xEA\xEB\xFE\xF7\xE8\xF2\xFC \xF4\xE8\xEB\xFC\xF2\xF0\xE0\xF6\xE8\xFE "
    "\xE2\xED\xE5\xF8\xED\xE5\xE3\xEE \xF2\xF0\xE0\xF4\xE8\xEA\xE0?";
// " Не удалось инициализировать IPHelper API.\nОграничени внешнего трафика не запущено!"
inline constexpr char kIpHelperInitError[] =
    " \xCD\xE5 \xF3\xE4\xE0\xEB\xEE\xF1\xFC \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE8\xF0\xEE\xE2\xE0\xF2\xFC "
    "IPHelper API.\n"
    "\xCE\xE3\xF0\xE0\xED\xE8\xF7\xE5\xED\xE8 \xE2\xED\xE5\xF8\xED\xE5\xE3\xEE \xF2\xF0\xE0\xF4\xE8\xEA\xE0 "
    "\xED\xE5 \xE7\xE0\xEF\xF3\xF9\xE5\xED\xEE!";

}  // namespace texts
