#!/usr/bin/env bash
# The same program under another ANSI code page: codePage.sh 1251 | 1252 | 65001.
# The menu with its submenus, the popup, the history window over a month of
# stored days and the close question's text must look as in the 1251 run, which keeps its screenshots as the reference
# (cp1251-*.png); 1252 is an English system, where the program also starts
# from a Cyrillic folder, 65001 a Russian one with the UTF-8 option (a copy
# of the program whose manifest asks for it).
source "$(dirname "$0")/../../../scripts/e2e-lib"
source "$(dirname "$0")/historyLib.sh"
cp=${1:?usage: codePage.sh 1251|1252|65001}
exe=$E2E_BIN/lumvex.exe
case "$cp" in
  1251) ;;
  1252) export LUMVEX_WINE_LOCALE=en_US.UTF-8 LUMVEX_WINE_CTYPE=C.UTF-8 ;;
  65001) exe=$E2E_BIN/lumvex-utf8.exe ;;
  *) echo "unknown code page $cp"; exit 2 ;;
esac
e2e_setup "codePage$cp"
e2e_install "$exe"
e2e_route 2 10.0.2.15
e2e_desktop
# Without a budget: the popup then has the size the DPI test compares with.
history_seed 0
e2e_start
e2e_wait_window
e2e_tray_icon 1 >/dev/null

minutes='1 мин;5 мин;15 мин;30 мин'
e2e_check "$cp: the menu and its minutes" \
  "$(e2e_menu_compare "Интернет|Включить на...>$minutes|-|Прочее>Автозапуск;Бюджет трафика...;История трафика...;Проверка системы...;Перечитать диапазоны|Выход" "cp$cp-menu" 1)" same
e2e_check "$cp: the menu and Прочее" \
  "$(e2e_menu_compare "Интернет|Включить на...>$minutes|-|Прочее>Автозапуск;Бюджет трафика...;История трафика...;Проверка системы...;Перечитать диапазоны|Выход" "cp$cp-other" 3)" same

# The popup: the mouse rests on the icon; counters are 0, so "нет" twice.
read -r _ x y _ <<<"$(e2e_probe trayicon "$E2E_PROGRAM" | tr '=' ' ' | awk '{print $1, $4, $6, $8}')"
xdotool mousemove $((x + 8)) $((y + 8))
e2e_check "$cp: the popup is titled Трафик" "$(e2e_probe shown '#32770' 'Трафик' 10 | sed 's/.* title=//')" Трафик
sleep 1.5
read -r px py pw ph <<<"$(e2e_probe rect '#32770' 'Трафик')"
e2e_shot "cp$cp-popup" "${pw}x${ph}+$px+$py" >/dev/null
xdotool mousemove 300 200
e2e_probe gone '#32770' 'Трафик' 15 >/dev/null

# The history window, from the menu; the pointer away from its bars.
history_open menu
e2e_check "$cp: the history window is titled История трафика" \
  "$(e2e_probe shown "$HISTORY_CLASS" "$HISTORY_TITLE" 10 | sed 's/.* title=//')" "История трафика"
e2e_check "$cp: its buttons and lines" "$(history_items 101 102 103 112 | tr '\n' '|')" \
  "101=« Назад|102=Вперёд »|103=Сохранить...|112=Бюджет не задан (Прочее, «Бюджет трафика...»).|"
xdotool mousemove 1 1
sleep 1
history_shot "cp$cp-history"
e2e_probe post "$HISTORY_CLASS" "$HISTORY_TITLE" WM_CLOSE >/dev/null
e2e_probe gone "$HISTORY_CLASS" "$HISTORY_TITLE" 10 >/dev/null

# The close question, answered Yes.
e2e_menu_choose 4
e2e_check "$cp: the close question" "$(e2e_box_text 10)" "Вы действительно хотите отключить фильтрацию внешнего трафика?"
read -r bx by bw bh <<<"$(e2e_probe box-rect)"
e2e_shot "cp$cp-question" "${bw}x${bh}+$bx+$by" >/dev/null
e2e_box_press IDYES
e2e_wait_exit 20
e2e_check "$cp: Yes ends the program" "$E2E_RC" 0

if [ "$cp" = 1252 ]; then
  # A program folder named in Cyrillic, started from C:\ as at logon: the
  # range files are found, and autorun writes the right path. The Task
  # Scheduler is off for this start, so the path shows in the Run value
  # (Wine's scheduler does not keep a task's action).
  dir=$WINEPREFIX/drive_c/Программы/Lumvex
  mkdir -p "$dir"
  cp "$exe" "$dir/lumvex.exe"
  cp "$E2E_SAMPLES/peers.xml" "$E2E_SAMPLES/usr.xml" "$dir/"
  E2E_PROGRAM='C:\Программы\Lumvex\lumvex.exe'
  overrides=$WINEDLLOVERRIDES
  export WINEDLLOVERRIDES="$overrides;taskschd=d"
  e2e_start
  export WINEDLLOVERRIDES=$overrides
  e2e_check "$cp: started from C:\, the program in a Cyrillic folder runs" "$(e2e_wait_window && e2e_tray_icon 1)" 1
  e2e_menu_choose 3.0
  e2e_menu_choose 4
  e2e_box_text 10 >/dev/null && e2e_box_press IDYES
  e2e_wait_exit 20
  e2e_wine regedit /E 'C:\run.reg' 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run' >/dev/null
  e2e_check "$cp: the Run value holds the Cyrillic path" \
    "$(iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/run.reg" | tr -d '\r' | sed -n 's/^"Lumvex"=//p')" \
    '"\"C:\\Программы\\Lumvex\\lumvex.exe\""'
fi

if [ "$cp" != 1251 ]; then
  for part in popup history question; do
    ref=$E2E_ARTIFACTS/cp1251-$part.png
    if [ ! -f "$ref" ]; then
      e2e_check "$cp: the 1251 run's $part to compare with" missing present
      continue
    fi
    diff=$(compare -metric AE "$ref" "$E2E_ARTIFACTS/cp$cp-$part.png" null: 2>&1)
    e2e_check "$cp: the $part drawn as under 1251" "$diff" 0
  done
fi
e2e_done
