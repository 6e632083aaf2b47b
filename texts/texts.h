// Every text the program shows a user, readable. Each is a zero-terminated
// char array of code page 1251 bytes made by the compiler (texts/cp1251.h);
// the window functions get them as UTF-16 (platform/wideText.h).
#pragma once

#include "texts/cp1251.h"

namespace texts {

inline constexpr wchar_t kProgramName[] = L"Lumvex";
inline constexpr wchar_t kWindowClass[] = L"Lumvex_wndlcass";

// The tray menu. "Интернет (%u мин)" is the two texts around the count: the
// count is written without printf, whose MinGW implementation would add about
// 26 KB to the program.
inline constexpr auto& kInternet = kCp1251<u8"Интернет">;
inline constexpr auto& kInternetMinutesBefore = kCp1251<u8"Интернет (">;
inline constexpr auto& kInternetMinutesAfter = kCp1251<u8" мин)">;
inline constexpr auto& kOpenFor = kCp1251<u8"Включить на...">;
inline constexpr auto& kCloseAfter = kCp1251<u8"Отключить через...">;
inline constexpr auto& kAdd = kCp1251<u8"Добавить">;

// The shell's message boxes.
inline constexpr auto& kRegistryKeyError = kCp1251<u8"Возникла ошибка при создании ключа в реестре!">;
inline constexpr auto& kSettingsSaveError =
    kCp1251<u8"Не удалось сохранить настройки в реестре! Автозапуск не изменён.">;
inline constexpr auto& kConfirmExit = kCp1251<u8"Вы действительно хотите отключить фильтрацию внешнего трафика?">;
// "Ограничени" without its last letter, as users have always read it.
inline constexpr auto& kIpHelperInitError =
    kCp1251<u8" Не удалось инициализировать IPHelper API.\nОграничени внешнего трафика не запущено!">;
inline constexpr auto& kTrafficUncounted = kCp1251<
    u8"Не удалось включить приём пакетов интерфейса.\n"
    u8"Трафик не считается! Запустите программу от имени администратора.">;

// The balloon when the system gave a receive-all socket less receive buffer
// than asked for; shown once a run.
inline constexpr auto& kReceiveBufferTitle = kCp1251<u8"Подсчёт трафика">;
inline constexpr auto& kReceiveBufferSmall = kCp1251<
    u8"Система не дала буфер приёма пакетов нужного размера: при большой скорости часть трафика может остаться "
    u8"неучтённой.">;

// The budget dialog's caption and the warning balloon's title.
inline constexpr auto& kBudgetTitle = kCp1251<u8"Бюджет трафика">;

// Item 100 while closed with the budget used up.
inline constexpr auto& kInternetBudgetSpent = kCp1251<u8"Интернет (бюджет израсходован)">;

// The 90 % balloon, around the per cent and the amount left.
inline constexpr auto& kWarningBefore = kCp1251<u8"Израсходовано ">;
inline constexpr auto& kWarningMiddle = kCp1251<u8"% месячного бюджета платного трафика. Осталось: ">;

// The balloon after the budget closed the Internet: its title, then the text
// around the budget.
inline constexpr auto& kClosedTitle = kCp1251<u8"Интернет отключён">;
inline constexpr auto& kClosedBefore = kCp1251<u8"Месячный бюджет платного трафика (">;
inline constexpr auto& kClosedAfter = kCp1251<u8") израсходован. Включить Интернет снова можно из меню.">;

// Asked before opening while over budget.
inline constexpr auto& kConfirmOverBudget =
    kCp1251<u8"Месячный бюджет платного трафика израсходован. Всё равно включить Интернет?">;

// The balloon a minute before a timed opening ends.
inline constexpr auto& kLastMinuteTitle = kCp1251<u8"Интернет">;
inline constexpr auto& kLastMinute = kCp1251<u8"Через минуту Интернет будет отключён. Продлить: «Добавить» в меню.">;

// The budget dialog's answers to a field it cannot take.
inline constexpr auto& kBadBudget =
    kCp1251<u8"Бюджет: введите число больше нуля (например, 10 или 1,5) или оставьте поле пустым.">;
inline constexpr auto& kBadBillingDay = kCp1251<u8"День начала расчётного месяца: введите число от 1 до 28.">;

// The month's traffic could not be written; said once a run.
inline constexpr auto& kUsageSaveError =
    kCp1251<u8"Не удалось сохранить трафик за месяц в реестре! Программа попробует снова через 5 минут.">;

// The filter could not be set up: kFilterNotMade, the reason (the error code
// between kReasonCodeBefore and kReasonCodeAfter where no reason fits), then
// kNotStarted.
inline constexpr auto& kFilterNotMade = kCp1251<u8"Не удалось установить фильтр внешнего трафика">;
inline constexpr auto& kReasonAccessDenied =
    kCp1251<u8": у Lumvex нет прав администратора.\nЗапустите его от имени администратора.">;
inline constexpr auto& kReasonServiceStopped = kCp1251<u8": служба базовой фильтрации Windows (BFE) не запущена.">;
inline constexpr auto& kReasonLimit =
    kCp1251<u8": система не может принять столько диапазонов.\nСократите списки в peers.xml и usr.xml.">;
inline constexpr auto& kReasonNoForm =
    kCp1251<u8": эта версия Windows не поддерживает ни один из способов фильтрации.">;
inline constexpr auto& kReasonCodeBefore = kCp1251<u8" (код ошибки ">;
inline constexpr auto& kReasonCodeAfter = kCp1251<u8").">;
inline constexpr auto& kNotStarted = kCp1251<u8"\nОграничение внешнего трафика не запущено!">;

}  // namespace texts
