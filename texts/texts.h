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
// The route monitor could not close a withdrawn receive-all socket; it keeps
// it aside and counts on a new one.
inline constexpr auto& kCloseSocketError = kCp1251<u8"Не удалось закрыть сокет приёма пакетов интерфейса!">;

// The counts fell short of the unicast packets the interface received: the
// balloon's title, then its text around the share counted (per cent). The
// causes are possible ones: the check cannot tell them apart.
inline constexpr auto& kShortfallTitle = kCp1251<u8"Трафик учитывается не полностью">;
inline constexpr auto& kShortfallBefore = kCp1251<u8"За последние 5 минут учтено лишь ">;
inline constexpr auto& kShortfallAfter = kCp1251<
    u8"% пакетов, адресованных этому компьютеру и принятых сетевым интерфейсом. Возможно, "
    u8"брандмауэр Windows не пропускает их к Lumvex, у программы нет прав администратора или "
    u8"их перехватывает другой фильтр.">;
// IPv6 arrives and none of it is counted: the balloon's title and text.
inline constexpr auto& kIpv6UncountedTitle = kCp1251<u8"Трафик IPv6 не учитывается">;
inline constexpr auto& kIpv6Uncounted = kCp1251<
    u8"Сетевой интерфейс принимает пакеты IPv6, но за последние 5 минут Lumvex не учёл ни одного. "
    u8"Вероятная причина: Windows передаёт программе пакеты IPv6 не так, как она их читает, "
    u8"или их не пропускает брандмауэр либо другой фильтр.">;
// The permit past the firewall could not be made: the balloon's title, then
// its text around the error code; said once a run.
inline constexpr auto& kFirewallTitle = kCp1251<u8"Брандмауэр Windows">;
inline constexpr auto& kFirewallBefore =
    kCp1251<u8"Не удалось разрешить Lumvex приём входящих пакетов в брандмауэре (код ошибки ">;
inline constexpr auto& kFirewallAfter = kCp1251<u8"). Пока брандмауэр включён, трафик может не учитываться.">;
// The popup's counted share while there is nothing to compare.
inline constexpr auto& kShareUnknown = kCp1251<u8"—">;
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

// The balloon when the budget is used up but the filter did not close: its
// title, then the text around the budget (after kClosedBefore).
inline constexpr auto& kNotClosedTitle = kCp1251<u8"Интернет не отключён">;
inline constexpr auto& kNotClosedAfter =
    kCp1251<u8") израсходован, но отключить Интернет не удалось: он остаётся включённым.">;

// Asked before opening while over budget.
inline constexpr auto& kConfirmOverBudget =
    kCp1251<u8"Месячный бюджет платного трафика израсходован. Всё равно включить Интернет?">;

// The balloon a minute before a timed opening ends.
inline constexpr auto& kLastMinuteTitle = kCp1251<u8"Интернет">;
inline constexpr auto& kLastMinute = kCp1251<u8"Через минуту Интернет будет отключён. Продлить: «Добавить» в меню.">;

// The tray icon's tip while the range files are read and set, followed by
// the count of entries read so far.
inline constexpr auto& kRangesLoading = kCp1251<u8"Загрузка диапазонов...">;

// The budget dialog's answers to a field it cannot take.
inline constexpr auto& kBadBudget =
    kCp1251<u8"Бюджет: введите число больше нуля (например, 10 или 1,5) или оставьте поле пустым.">;
inline constexpr auto& kBadBillingDay = kCp1251<u8"День начала расчётного месяца: введите число от 1 до 28.">;

// The month's traffic could not be written; said once a run.
inline constexpr auto& kUsageSaveError =
    kCp1251<u8"Не удалось сохранить трафик за месяц в реестре! Программа попробует снова через 5 минут.">;

// A day's traffic in the registry could not be read: around the date
// (dd.mm.yyyy); said once a run.
inline constexpr auto& kDayUnreadableBefore = kCp1251<u8"Не удалось прочитать трафик за ">;
inline constexpr auto& kDayUnreadableAfter = kCp1251<
    u8" в реестре. Значение оставлено как есть, а новый трафик этого дня записывается рядом с ним и тоже "
    u8"учитывается.">;
// After kDayUnreadableBefore and the date: none of the day's values can be
// read, so its new bytes have nowhere to go; said once a run.
inline constexpr auto& kDayNotKeptAfter = kCp1251<
    u8" в реестре — ни само значение, ни значения рядом с ним. Новый трафик этого дня учитывается, пока программа "
    u8"работает, но сохранить его некуда: после выхода он будет потерян. Удалите одно из значений этого дня в разделе "
    u8"реестра HKEY_CURRENT_USER\\Software\\Lumvex\\Traffic, и программа запишет трафик туда.">;

// The filtering service took the filter while the program ran: the balloon's
// title and text, once for each time it goes.
inline constexpr auto& kFilterStoppedTitle = kCp1251<u8"Фильтрация остановлена">;
inline constexpr auto& kFilterStopped = kCp1251<
    u8"Служба фильтрации Windows недоступна: внешний трафик сейчас не ограничивается. "
    u8"Lumvex установит фильтр снова, как только служба заработает.">;
// The filtering service was not running when the filter was to be set: the
// balloon's title and text, once; the filter is set when the service runs.
inline constexpr auto& kFilterWaitsTitle = kCp1251<u8"Фильтрация ждёт службу">;
inline constexpr auto& kFilterWaits = kCp1251<
    u8"Служба базовой фильтрации Windows (BFE) не запущена: внешний трафик пока не ограничивается. "
    u8"Lumvex установит фильтр, как только служба заработает.">;
// The budget closed the Internet while the filtering service was away:
// nothing filters now, and the filter comes back closed.
inline constexpr auto& kClosedLaterTitle = kCp1251<u8"Интернет будет отключён">;
inline constexpr auto& kClosedLater = kCp1251<
    u8"Месячный бюджет платного трафика израсходован. Служба фильтрации Windows сейчас недоступна, и трафик "
    u8"не ограничивается: Lumvex отключит Интернет, как только служба заработает.">;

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
// The ranges read again could not replace the filter's: kRangesNotReplaced,
// the reason as above, then kOldRangesKept.
inline constexpr auto& kRangesNotReplaced = kCp1251<u8"Не удалось заменить диапазоны фильтра внешнего трафика">;
inline constexpr auto& kOldRangesKept = kCp1251<u8"\nФильтр работает с прежними диапазонами.">;

// The history window ("Прочее" → "История трафика...", or a double click on
// the icon): its title, buttons, legend and lines under the chart.
inline constexpr auto& kHistoryTitle = kCp1251<u8"История трафика">;
inline constexpr auto& kHistoryEarlier = kCp1251<u8"« Назад">;
inline constexpr auto& kHistoryLater = kCp1251<u8"Вперёд »">;
inline constexpr auto& kHistorySave = kCp1251<u8"Сохранить...">;
inline constexpr auto& kLegendPaid = kCp1251<u8"Платный">;
inline constexpr auto& kLegendFree = kCp1251<u8"Бесплатный">;
inline constexpr auto& kLegendShare = kCp1251<u8"Бюджет на день">;
inline constexpr auto& kLegendToday = kCp1251<u8"Сегодня">;
// "За месяц: платный 1,500М, бесплатный 50,000М", around the two amounts.
inline constexpr auto& kTotalsBefore = kCp1251<u8"За месяц: платный ">;
inline constexpr auto& kTotalsMiddle = kCp1251<u8", бесплатный ">;
// "Бюджет 1,000Г: израсходовано 600,00М, осталось 424,00М — по 42,400М в день
// на 10 дн." (this month), without the part from the dash in an earlier one.
inline constexpr auto& kBudgetLineBefore = kCp1251<u8"Бюджет ">;
inline constexpr auto& kBudgetLineUsed = kCp1251<u8": израсходовано ">;
inline constexpr auto& kBudgetLineLeft = kCp1251<u8", осталось ">;
inline constexpr auto& kBudgetLinePerDay = kCp1251<u8" — по ">;
inline constexpr auto& kBudgetLineDays = kCp1251<u8" в день на ">;
inline constexpr auto& kBudgetLineDaysAfter = kCp1251<u8" дн.">;
inline constexpr auto& kNoBudget = kCp1251<u8"Бюджет не задан (Прочее, «Бюджет трафика...»).">;
// A hovered day: "05.02.2026: платный 1 234 567 байт (1,177М), бесплатный 0 байт (нет)".
inline constexpr auto& kDayPaid = kCp1251<u8": платный ">;
inline constexpr auto& kDayFree = kCp1251<u8", бесплатный ">;
inline constexpr auto& kDayBytes = kCp1251<u8" байт">;
inline constexpr auto& kDayHint = kCp1251<u8"Наведите указатель на столбец: здесь появятся точные значения дня.">;
// The month's heading: "1 – 31 января 2026", "15 января – 14 февраля 2026".
inline constexpr auto& kMonthDash = kCp1251<u8" – ">;
inline constexpr const char* kMonthsOf[12] = {
    kCp1251<u8"января">,   kCp1251<u8"февраля">, kCp1251<u8"марта">,  kCp1251<u8"апреля">,
    kCp1251<u8"мая">,      kCp1251<u8"июня">,    kCp1251<u8"июля">,   kCp1251<u8"августа">,
    kCp1251<u8"сентября">, kCp1251<u8"октября">, kCp1251<u8"ноября">, kCp1251<u8"декабря">,
};
// The save dialog and the file's header line (written as UTF-8).
inline constexpr auto& kSaveHistoryTitle = kCp1251<u8"Сохранить историю трафика">;
inline constexpr auto& kCsvFilter = kCp1251<u8"Файлы CSV (*.csv)">;
inline constexpr auto& kAllFilesFilter = kCp1251<u8"Все файлы (*.*)">;
inline constexpr auto& kTextFilesFilter = kCp1251<u8"Текстовые файлы (*.txt)">;
inline constexpr auto& kCsvDate = kCp1251<u8"Дата">;
inline constexpr auto& kCsvPaid = kCp1251<u8"Платный, байт">;
inline constexpr auto& kCsvFree = kCp1251<u8"Бесплатный, байт">;
inline constexpr auto& kHistorySaveError = kCp1251<u8"Не удалось сохранить историю трафика в файл:\n">;
// The history window's second view: where the month's paid bytes came from,
// by source network and by program, and a network listed as free in usr.xml.
inline constexpr auto& kHistorySources = kCp1251<u8"Источники">;
inline constexpr auto& kHistoryDays = kCp1251<u8"По дням">;
inline constexpr auto& kHistoryMakeFree = kCp1251<u8"Сделать бесплатной...">;
inline constexpr auto& kSourcesNetworks = kCp1251<u8"Сети">;
inline constexpr auto& kSourcesPrograms = kCp1251<u8"Программы">;
inline constexpr auto& kSourcesNone = kCp1251<u8"нет платного трафика">;
inline constexpr auto& kUnknownProgram = kCp1251<u8"неизвестно">;
inline constexpr auto& kSaveSourcesTitle = kCp1251<u8"Сохранить источники платного трафика">;
inline constexpr auto& kCsvKind = kCp1251<u8"Вид">;
inline constexpr auto& kCsvSource = kCp1251<u8"Источник">;
inline constexpr auto& kCsvShare = kCp1251<u8"Доля, %">;
inline constexpr auto& kCsvNetwork = kCp1251<u8"Сеть">;
inline constexpr auto& kCsvProgram = kCp1251<u8"Программа">;
// "Сделать сеть 192.0.2.0/24 бесплатной? ..." around the network.
inline constexpr auto& kMakeFreeBefore = kCp1251<u8"Сделать сеть ">;
inline constexpr auto& kMakeFreeAfter =
    kCp1251<u8" бесплатной?\nОна будет добавлена в usr.xml, прежний файл останется как usr.xml.bak.">;
inline constexpr auto& kMakeFreeError = kCp1251<u8"Не удалось записать usr.xml, файл оставлен как был:\n">;

// The system check (app/systemCheck.h): the menu's progress window, the
// report's heading, verdicts, lines and summary. The report is saved as UTF-8.
inline constexpr auto& kCheckTitle = kCp1251<u8"Проверка системы">;
inline constexpr auto& kCheckStarting = kCp1251<u8"Проверка системы: версия Windows, права, фильтр...">;
inline constexpr auto& kCheckSamplingBefore = kCp1251<u8"Проверка системы: подсчёт пакетов, осталось ">;
inline constexpr auto& kCheckSamplingAfter = kCp1251<u8" с...">;
inline constexpr auto& kCheckRunning = kCp1251<u8"Проверка системы уже идёт.">;
inline constexpr auto& kCheckSaveError = kCp1251<u8"Не удалось сохранить отчёт проверки системы в файл:\n">;
inline constexpr auto& kCheckSavedTo = kCp1251<u8"Отчёт проверки системы: ">;
inline constexpr auto& kCheckNotSaved = kCp1251<u8"Не удалось записать отчёт в файл ">;
inline constexpr auto& kCheckHeading = kCp1251<u8"Lumvex: проверка системы, версия программы ">;
inline constexpr auto& kCheckSummaryHeading = kCp1251<u8"Итог">;
inline constexpr auto& kCheckDetailsHeading = kCp1251<u8"Подробно">;
inline constexpr auto& kCheckYes = kCp1251<u8"да">;
inline constexpr auto& kCheckNo = kCp1251<u8"нет">;
inline constexpr auto& kCheckUnknown = kCp1251<u8"не удалось проверить">;
inline constexpr auto& kCheckCode = kCp1251<u8"код ">;
// Line titles.
inline constexpr auto& kCheckWindows = kCp1251<u8"Версия Windows">;
inline constexpr auto& kCheckAdmin = kCp1251<u8"Права администратора">;
inline constexpr auto& kCheckForm = kCp1251<u8"Форма фильтра">;
inline constexpr auto& kCheckEngine = kCp1251<u8"WFP: движок фильтрации открывается">;
inline constexpr auto& kCheckSubLayer = kCp1251<u8"WFP: подуровень программы добавляется и читается">;
inline constexpr auto& kCheckFilters = kCp1251<u8"WFP: фильтры добавляются и удаляются одной транзакцией">;
inline constexpr auto& kCheckService = kCp1251<u8"Служба базовой фильтрации (BFE) работает">;
inline constexpr auto& kCheckNotify = kCp1251<u8"Уведомление об изменении службы BFE регистрируется">;
inline constexpr auto& kCheckInterface = kCp1251<u8"Интерфейс в Интернет">;
inline constexpr auto& kCheckReceiveV4 = kCp1251<u8"Приём всех пакетов IPv4 включается">;
inline constexpr auto& kCheckReceiveV6 = kCp1251<u8"Приём всех пакетов IPv6 включается">;
inline constexpr auto& kCheckCountedV4 = kCp1251<u8"Пакеты IPv4 учитываются">;
inline constexpr auto& kCheckCountedV6 = kCp1251<u8"Пакеты IPv6 учитываются">;
inline constexpr auto& kCheckIpv6Header = kCp1251<u8"Пакеты IPv6 приходят со своим заголовком">;
inline constexpr auto& kCheckUnicast = kCp1251<u8"Счётчик одноадресных пакетов интерфейса читается">;
inline constexpr auto& kCheckFirewallBefore = kCp1251<u8"Брандмауэр Windows включён, профиль «">;
inline constexpr auto& kCheckFirewallAfter = kCp1251<u8"»">;
inline constexpr auto& kCheckFirewall = kCp1251<u8"Брандмауэр Windows включён">;
inline constexpr auto& kCheckPermit = kCp1251<u8"Разрешение Lumvex в брандмауэре добавлено">;
inline constexpr auto& kCheckProfileDomain = kCp1251<u8"доменный">;
inline constexpr auto& kCheckProfilePrivate = kCp1251<u8"частный">;
inline constexpr auto& kCheckProfilePublic = kCp1251<u8"общедоступный">;
inline constexpr auto& kCheckEchoV4 = kCp1251<u8"Шлюз IPv4 отвечает на эхо-запрос">;
inline constexpr auto& kCheckEchoV6 = kCp1251<u8"Шлюз IPv6 отвечает на эхо-запрос">;
inline constexpr auto& kCheckEchoSeenV4 = kCp1251<u8"Ответ шлюза IPv4 виден приёму всех пакетов">;
inline constexpr auto& kCheckEchoSeenV6 = kCp1251<u8"Ответ шлюза IPv6 виден приёму всех пакетов">;
// Details.
inline constexpr auto& kCheckServicePack = kCp1251<u8", ">;
inline constexpr auto& kCheckBuild = kCp1251<u8", сборка ">;
inline constexpr auto& kCheckFormWfp = kCp1251<u8"Windows Filtering Platform: она есть в системе">;
inline constexpr auto& kCheckFormLegacyNoWfp =
    kCp1251<u8"IP Helper: в системе нет Windows Filtering Platform (Windows XP и старше); IPv6 не фильтруется">;
inline constexpr auto& kCheckFormLegacyFallback =
    kCp1251<u8"IP Helper: Windows Filtering Platform есть, но фильтр через неё не установился; IPv6 не фильтруется">;
inline constexpr auto& kCheckFormNone = kCp1251<u8"ни одна форма не доступна">;
inline constexpr auto& kCheckFormInUse = kCp1251<u8" (так работает запущенная программа)">;
inline constexpr auto& kCheckNoWfp = kCp1251<u8"в системе нет Windows Filtering Platform">;
inline constexpr auto& kCheckNotReached = kCp1251<u8"не проверялось: предыдущий шаг не удался">;
inline constexpr auto& kCheckFiltersBefore = kCp1251<u8" фильтров: добавление ">;
inline constexpr auto& kCheckFiltersMiddle = kCp1251<u8" мс, удаление ">;
inline constexpr auto& kCheckFiltersPerFilter = kCp1251<u8" мс; на один фильтр ">;
inline constexpr auto& kCheckMicroseconds = kCp1251<u8" мкс">;
inline constexpr auto& kCheckServiceRunning = kCp1251<u8"работает">;
inline constexpr auto& kCheckServiceStopped = kCp1251<u8"остановлена">;
inline constexpr auto& kCheckServiceState = kCp1251<u8"состояние ">;
inline constexpr auto& kCheckNoNotify =
    kCp1251<u8"в системе нет NotifyServiceStatusChangeW (Windows XP): остановку службы программа заметит по ошибкам">;
inline constexpr auto& kCheckNoRoute = kCp1251<u8"маршрута в Интернет нет">;
inline constexpr auto& kCheckIndex = kCp1251<u8"номер ">;
inline constexpr auto& kCheckNoAddress = kCp1251<u8"нет">;
inline constexpr auto& kCheckNoAddressV4 = kCp1251<u8"у интерфейса нет адреса IPv4">;
inline constexpr auto& kCheckNoAddressV6 = kCp1251<u8"у интерфейса нет адреса IPv6">;
inline constexpr auto& kCheckBoundTo = kCp1251<u8"адрес ">;
inline constexpr auto& kCheckProtocol = kCp1251<u8", протокол ">;
inline constexpr auto& kCheckMode = kCp1251<u8", режим ">;
inline constexpr auto& kCheckBuffer = kCp1251<u8", буфер приёма ">;
inline constexpr auto& kCheckBufferAsked = kCp1251<u8" КБ (запрошено ">;
inline constexpr auto& kCheckKilobytes = kCp1251<u8" КБ)">;
inline constexpr auto& kCheckBufferUntold = kCp1251<u8", размер буфера система не сообщила">;
inline constexpr auto& kCheckFailedAt = kCp1251<u8", не удался шаг ">;
inline constexpr auto& kCheckError = kCp1251<u8", ошибка ">;
inline constexpr auto& kCheckCountedBefore = kCp1251<u8"за ">;
inline constexpr auto& kCheckCountedSeconds = kCp1251<u8" с учтено ">;
inline constexpr auto& kCheckDatagrams = kCp1251<u8" датаграмм, ">;
inline constexpr auto& kCheckBytes = kCp1251<u8" байт">;
inline constexpr auto& kCheckArrived = kCp1251<u8"; по счётчику системы пришло ">;
inline constexpr auto& kCheckNothingArrived = kCp1251<u8"; за это время пакеты не приходили">;
inline constexpr auto& kCheckClosedHides = kCp1251<
    u8"; Интернет был закрыт: пакеты, которые отбрасывает фильтр, интерфейс посчитал, а до приёма всех пакетов они не "
    u8"дошли. Откройте Интернет на минуту проверки или запустите её, пока он открыт">;
inline constexpr auto& kCheckNotifyByWatch =
    kCp1251<u8"её зарегистрировало наблюдение Lumvex за службой; второй проверка не регистрирует">;
inline constexpr auto& kCheckNotifyNoWatch = kCp1251<
    u8"Lumvex сейчас не следит за службой, а второй регистрации проверка не делает; проверьте через lumvex.exe /check">;
inline constexpr auto& kCheckNoPackets = kCp1251<u8"пакеты IPv6 за время проверки не приходили">;
inline constexpr auto& kCheckNoSocket = kCp1251<u8"сокет приёма не открылся">;
inline constexpr auto& kCheckWithHeader = kCp1251<u8"с заголовком ">;
inline constexpr auto& kCheckWithoutHeader = kCp1251<u8", без заголовка ">;
inline constexpr auto& kCheckUnicastPackets = kCp1251<u8" с интерфейс принял одноадресных пакетов: ">;
inline constexpr auto& kCheckCountedShare = kCp1251<u8", из них учтено ">;
inline constexpr auto& kCheckPercent = kCp1251<u8"%">;
inline constexpr auto& kCheckUnicastUnread = kCp1251<u8"счётчик интерфейса прочитать не удалось">;
inline constexpr auto& kCheckFirewallUnread = kCp1251<u8"параметров брандмауэра в реестре нет">;
inline constexpr auto& kCheckPermitNoWfp = kCp1251<u8"не нужно: в системе нет Windows Filtering Platform">;
inline constexpr auto& kCheckFirewallByPolicy = kCp1251<u8"по INetFwPolicy2">;
inline constexpr auto& kCheckFirewallByRegistry = kCp1251<u8"по реестру">;
inline constexpr auto& kCheckGateway = kCp1251<u8"шлюз ">;
inline constexpr auto& kCheckEchoAnswered = kCp1251<u8", ответ за ">;
inline constexpr auto& kCheckEchoSilent = kCp1251<u8", ответа нет за ">;
inline constexpr auto& kCheckMilliseconds = kCp1251<u8" мс">;
inline constexpr auto& kCheckNoEcho = kCp1251<u8"в системе нет функций эхо-запроса или поиска маршрута">;
inline constexpr auto& kCheckNoEchoV6 = kCp1251<u8"в системе нет GetBestRoute2 (Windows XP): шлюза IPv6 не узнать">;
inline constexpr auto& kCheckNoGatewayRoute = kCp1251<u8"маршрут к шлюзу не найден, ">;
inline constexpr auto& kCheckNoGateway = kCp1251<u8"у маршрута в Интернет нет шлюза">;
inline constexpr auto& kCheckEchoClosed = kCp1251<u8"; Интернет был закрыт: фильтр Lumvex мог отбросить ответ">;
inline constexpr auto& kCheckEchoSeenV4Detail = kCp1251<u8"ответ (ICMP, тип 0) от ">;
inline constexpr auto& kCheckEchoSeenV6Detail = kCp1251<u8"ответ (ICMPv6, тип 129) от ">;
inline constexpr auto& kCheckEchoSeenAfter = kCp1251<u8" пришёл на сокет приёма всех пакетов">;
inline constexpr auto& kCheckEchoNotSeenAfter =
    kCp1251<u8" система получила, а на сокет приёма всех пакетов он не пришёл">;
inline constexpr auto& kCheckEchoNoAnswer = kCp1251<u8"шлюз не ответил">;
// The summary.
inline constexpr auto& kCheckV4Works = kCp1251<u8"Подсчёт трафика IPv4 работает.">;
inline constexpr auto& kCheckV4Fails = kCp1251<u8"Подсчёт трафика IPv4 не работает.">;
inline constexpr auto& kCheckV4Unknown =
    kCp1251<u8"Подсчёт трафика IPv4 проверить не удалось: за время проверки пакеты IPv4 не приходили.">;
inline constexpr auto& kCheckV4Closed = kCp1251<
    u8"Подсчёт трафика IPv4 проверить не удалось: Интернет был закрыт, а закрытый фильтр отбрасывает платные пакеты "
    u8"после того, как их посчитал интерфейс.">;
inline constexpr auto& kCheckV6Works = kCp1251<u8"Подсчёт трафика IPv6 работает.">;
inline constexpr auto& kCheckV6Fails = kCp1251<u8"Подсчёт трафика IPv6 не работает.">;
inline constexpr auto& kCheckV6Unknown =
    kCp1251<u8"Подсчёт трафика IPv6 проверить не удалось: за время проверки пакеты IPv6 не приходили.">;
inline constexpr auto& kCheckV6Closed = kCp1251<
    u8"Подсчёт трафика IPv6 проверить не удалось: Интернет был закрыт, а закрытый фильтр отбрасывает платные пакеты "
    u8"после того, как их посчитал интерфейс.">;
inline constexpr auto& kCheckV6NoAddress = kCp1251<u8"IPv6 у интерфейса нет: считать нечего.">;
inline constexpr auto& kCheckNoInterface = kCp1251<
    u8"Маршрута в Интернет нет: подсчёт трафика проверить не удалось. Подключитесь к сети и повторите проверку.">;
inline constexpr auto& kCheckFilterWorks = kCp1251<u8"Фильтрация работает (Windows Filtering Platform).">;
inline constexpr auto& kCheckFilterLegacy =
    kCp1251<u8"Фильтрация идёт через IP Helper: в этой системе нет Windows Filtering Platform, IPv6 не фильтруется.">;
inline constexpr auto& kCheckFilterFails = kCp1251<u8"Фильтрация не работает.">;
inline constexpr auto& kCheckAdviceAdmin = kCp1251<u8"Запустите Lumvex от имени администратора.">;
inline constexpr auto& kCheckAdviceOpen =
    kCp1251<u8"Чтобы проверить подсчёт, откройте Интернет на минуту проверки или запустите её, пока он открыт.">;
inline constexpr auto& kCheckAdviceService = kCp1251<
    u8"Запустите службу «Служба базовой фильтрации» (BFE): без неё Windows не фильтрует трафик "
    u8"(services.msc, тип запуска «Автоматически»).">;
inline constexpr auto& kCheckAdviceFirewall = kCp1251<
    u8"Брандмауэр Windows, по-видимому, не пропускает пакеты к Lumvex: разрешите программе входящие "
    u8"подключения в брандмауэре или проверьте, не запрещают ли это правила организации.">;
inline constexpr auto& kCheckAdviceOtherFilter = kCp1251<
    u8"Пакеты, которые принял интерфейс, до Lumvex не доходят: их, вероятно, перехватывает другой фильтр "
    u8"(антивирус, VPN, сторонний брандмауэр). Попробуйте отключить его на время проверки.">;
inline constexpr auto& kCheckAdviceEchoBefore = kCp1251<u8"Шлюз ответил на эхо-запрос по ">;
inline constexpr auto& kCheckAdviceEchoAfter = kCp1251<
    u8", но ответ не дошёл до приёма всех пакетов: подсчёт не видит того, что получает система. Ему мешает "
    u8"брандмауэр или другой фильтр.">;
inline constexpr auto& kCheckAdviceEchoBoth = kCp1251<u8"IPv4 и IPv6">;
inline constexpr auto& kCheckAdviceSend =
    kCp1251<u8"Если что-то не работает, пришлите этот отчёт вместе с описанием того, что вы видите.">;
inline constexpr auto& kCheckAllWell = kCp1251<u8"Всё в порядке.">;

}  // namespace texts
