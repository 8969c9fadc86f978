#!/usr/bin/env bash
# The demo's name field (the edit box) with a real input method on the display of $DISPLAY: ibus on
# a session bus and configuration of its own, with one of its engines. Keys are held as a person
# holds them (down a tenth of a second), but in the one case named "tapped".
#   anthy: in hiragana. The player clicks the field and types "sora": the reading is drawn in the
#     field; Space converts it and Return commits it, which leaves the naming open (the input method
#     took that Return); then "umi", Space twice opens the candidate list, which must lie at the
#     field, Return commits, and Return again ends the naming, which writes both words into the log.
#   anthy-escape: "umi" and Escape, which cancels the reading: no Escape counts for the game (the
#     demo's Escape ends it), and Return ends the naming as typed; then Escape ends the demo.
#   anthy-escape-tapped: "sora", Space twice and Escape twice as instant taps: no Escape counts.
#   hangul: in Hangul mode with the engine's shipped settings, which hand the key that ends a
#     syllable back to the program. The player types "gksrmf12", BackSpace, Return: every key acts,
#     in the order typed, and the name gets "??1" (the code page lacks Hangul).
#   hangul-unforwarded: the same with the engine set to leave that key to the program instead.
#   anthy-hung: the daemon stops (SIGSTOP) with the field focused. The player types "mae", keys held
#     as a person holds them: the letters reach the field within two seconds, a second game started
#     meanwhile opens its window, and once the daemon goes on Return names the field with just what
#     was typed.
#   anthy-held: keys leaned on past the key repeat's delay (X's key repeat, off for every other
#     press, is on for the holds), each key drawn in the field before the next: round after round,
#     "sora" Space and Return held 1.2 s commits 空 without ending the naming, and "ki" and Escape
#     held 1.2 s cancels the reading without ending the demo.
#   anthy-stopped: the daemon is stopped before the game starts. Games started again and again
#     each open their window (each try at the daemon leaves a connection in its listen queue, which
#     fills), and the name field, visited again and again, takes the keys typed each time.
#   anthy-stopped-after: the daemon is stopped after the game's client connected ("a" Return commit
#     あ). The field, visited 60 times without a key, still draws its caret each time, and then takes
#     plain letters; once the daemon goes on, "a" composes again.
#   anthy-stopped-after-term: the same up to the plain letters; then the game ends in order at SIGTERM.
#   anthy-restart: the daemon starts again while the game runs; "a" and Return then commit あ.
#   anthy-late: the same with a daemon that starts only after the game.
#   russian: the Russian layout under ibus's keyboard engine, which takes no key: а я б 1 Return
#     name the light with those letters (the code page has Cyrillic).
#   dead-keys: the same engine with dead keys and the Compose key: US international "a ´ Space b
#     ´ e", French "^ Space", Compose "+ -" name the light "a'b?^±" (é is not in the code page).
#     BackSpace or Return that ends a sequence only ends it: "h i ´ BackSpace j" gives "hij", and
#     "´ Return" does not end the naming; nor does it with anthy composing か.
#   dead-keys-plain: the same without ibus (Xlib's own input method), but anthy.
# Every wait polls with a bound. Exit 77 (skipped) without ibus or the engine.
#   desktop_input_method_test.sh QOKARI DEMO_GAME_DIR anthy|anthy-escape|anthy-escape-tapped|hangul|
#     hangul-unforwarded|russian|dead-keys|dead-keys-plain|anthy-held|anthy-hung|anthy-stopped|
#     anthy-stopped-after|anthy-stopped-after-term|anthy-restart|anthy-late
set -euo pipefail
qokari=$1
demo=$2
case=$3
engine=${case%%-*} component=${case%%-*}
case $case in russian | dead-keys | dead-keys-plain) engine=xkb:us::eng component=simple ;; esac
for tool in ibus-daemon ibus dbus-launch gsettings xdotool xwininfo xset import setxkbmap; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "/usr/share/ibus/component/$component.xml" ] || { echo "skipped: ibus-$component is not installed"; exit 77; }

work=$(mktemp -d)
game_pid="" second_pid="" ibus_pid="" layout="" repeat=""
# key_repeat [on|off]: X's key repeat for the whole display; without an argument it says which it is.
key_repeat() {
  if [ $# -gt 0 ]; then xset r "$1"; else xset q | sed -n 's/.*auto repeat: *\(on\|off\).*/\1/p'; fi
}
cleanup() {
  [ -z "$repeat" ] || key_repeat "$repeat" || true
  [ -z "$layout" ] || setxkbmap -layout "$layout" -variant "" -option "" || true
  [ -z "$game_pid" ] || kill "$game_pid" 2>/dev/null || true
  [ -z "$second_pid" ] || kill -KILL "$second_pid" 2>/dev/null || true
  # A stopped daemon goes on first, so that it can end.
  [ -z "$ibus_pid" ] || { kill -CONT "$ibus_pid"; kill "$ibus_pid"; } 2>/dev/null || true
  [ -z "${DBUS_SESSION_BUS_PID:-}" ] || kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A failure shows what the game said, for a run that cannot be repeated by hand.
fail() {
  echo "FAILED: $*" >&2
  [ ! -s "$work/game.log" ] || { echo "the game's output:" >&2; cat "$work/game.log" >&2; }
  exit 1
}
# poll SECONDS COMMAND...: runs the command every tenth of a second until it succeeds.
poll() {
  local tries=$(($1 * 10)); shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# within MS COMMAND...: the command succeeds before MS milliseconds of the clock have passed (poll
# counts tries, which a loaded machine stretches).
within() {
  local end=$(($(now_ms) + $1)); shift
  until "$@"; do [ "$(now_ms)" -lt "$end" ] || return 1; sleep 0.1; done
}
# press KEY...: each key (an X key name) as a person presses it: down, a tenth of a second, up; all
# of them by one xdotool, so that a loaded machine does not stretch a hold into the key repeat.
press() {
  local key steps=()
  for key in "$@"; do steps+=(keydown "$key" sleep 0.1 keyup "$key" sleep 0.1); done
  xdotool "${steps[@]}"
}
# hold KEY SECONDS: a key leaned on, past the key repeat's delay, which is on for it.
hold() {
  key_repeat on
  xdotool keydown "$1" sleep "$2" keyup "$1"
  key_repeat off
}
# spell WORD: its letters, pressed so.
spell() {
  local i
  for ((i = 0; i < ${#1}; i++)); do press "${1:i:1}"; done
}

# The engine is a python3 program of the system's; the bus address file and the engine's settings
# go into this run's own folders.
export PATH=/usr/bin:/bin:$PATH
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export GTK_IM_MODULE=ibus XMODIFIERS=@im=ibus SDL_IM_MODULE=ibus
# The key repeat is off but for the holds, so that a press a loaded machine stretches never repeats.
repeat=$(key_repeat)
key_repeat off
# The test runner plays the other suites headless; this game must have its window.
unset QOKARI_HEADLESS
eval "$(dbus-launch --sh-syntax)"
gsettings set org.freedesktop.ibus.engine.anthy.common input-mode 0  # hiragana
gsettings set org.freedesktop.ibus.engine.hangul initial-input-mode hangul
[ "$case" != hangul-unforwarded ] || gsettings set org.freedesktop.ibus.engine.hangul use-event-forwarding false
# The keyboard engine keeps the layout the desktop set.
gsettings set org.freedesktop.ibus.general use-system-keyboard-layout true
# start_ibus: a daemon of this run's (replacing the one before, if any) with the engine chosen.
engine_runs() { ibus engine "$engine" >/dev/null 2>&1; [ "$(ibus engine 2>/dev/null)" = "$engine" ]; }
# The daemon replaced ends first, so that the questions below go to the new one.
ended() { [ ! -e "/proc/$1" ] || grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null || [ ! -e "/proc/$1" ]; }
start_ibus() {
  local old=$ibus_pid
  ibus-daemon --xim --replace >>"$work/ibus.log" 2>&1 &
  ibus_pid=$!
  [ -z "$old" ] || poll 30 ended "$old" || fail "the daemon before did not end"
  poll 30 ibus engine >/dev/null 2>&1 || fail "ibus did not start: $(cat "$work/ibus.log")"
  poll 30 engine_runs || fail "the $engine engine did not start"
}
[ "$case" = anthy-late ] || [ "$case" = dead-keys-plain ] || start_ibus
case $case in
russian | dead-keys | dead-keys-plain)
  layout=$(setxkbmap -query | awk '$1 == "layout:" { print $2 }')
  [ "$case" != russian ] || setxkbmap -layout ru
  # No daemon: Xlib's own input method composes.
  if [ "$case" = dead-keys-plain ]; then
    unset GTK_IM_MODULE SDL_IM_MODULE
    export XMODIFIERS=@im=none
  fi
  ;;
anthy-stopped) kill -STOP "$ibus_pid" ;;
esac

cp -r "$demo" "$work/game"
# Sound goes nowhere, so that no notice about a missing device stands over the game.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
"$qokari" "$work/game" >"$work/game.log" 2>&1 &
game_pid=$!
window=""
find_window() {
  kill -0 "$game_pid" 2>/dev/null || { wait "$game_pid" && status=0 || status=$?; fail "the demo ended before its window appeared (status $status)"; }
  window=$(xdotool search --onlyvisible --pid "$game_pid" --name '^Qokari demo$' 2>/dev/null | head -1)
  [ -n "$window" ]
}
poll 60 find_window || fail "the demo's window did not appear"
# The field: 200x22 at (424, 446) of the demo's 640x480 picture, which fills the bottom of the window
# (the strip of the menu bar lies above it). xwininfo tells where a framed window is (xdotool adds the
# window's place in its frame once more).
field_x=0 field_y=0 field_w=200 field_h=22
field_place() {
  xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /Height:/ { print "field_x=" x + 424 " field_y=" y + $2 - 480 + 446 }'
}
# field_picture [FORMAT:-]: the inside of the field, from the screen (just that: the whole screen costs
# seconds on a loaded machine).
field_picture() {
  import -window root -crop "$((field_w - 2))x$((field_h - 2))+$((field_x + 1))+$((field_y + 1))" "${1:-png:-}"
}
# Light pixels in the field, in hundredths.
light() { field_picture | convert - -colorspace gray -threshold 80% -format '%[fx:round(100*mean)]' info:; }
# The window manager may still move the window when it shows, and the script adds its menu bar a
# moment later: the place is read until the field shows there, white, and the place holds.
placed() {
  eval "$(field_place)"
  [ "$(light)" -ge 70 ] && [ "$(field_place)" = "field_x=$field_x field_y=$field_y" ]
}
within 60000 placed || fail "the demo's field did not show in a settled window ($(field_place), light $(light)%)"

# Dark pixels in the field, from the screen.
ink() {
  field_picture | convert - +repage -colorspace gray -threshold 25% -format '%[fx:round(w*h*(1-mean))]' info:
}
xdotool mousemove --sync $((field_x + 100)) $((field_y + 11))
has_focus() { xdotool click 1; sleep 0.3; [ "$(ink)" != "$(ink_before_caret)" ]; }
# A click gives the field focus, and its caret shows: the ink grows by the caret's column.
ink_before=$(ink)
ink_before_caret() { echo "$ink_before"; }
within 20000 has_focus || fail "a click did not give the field focus"
ink_focused=$(ink)

# The keys go to the window that has the keyboard.
game_has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
poll 10 game_has_keyboard || fail "the game's window does not have the keyboard"
named() { grep -a -q "the light is called Hikari" "$work/game/debuglog.txt" 2>/dev/null; }
the_name() { grep -a 'the light is called' "$work/game/debuglog.txt" 2>/dev/null | tail -1 | iconv -f CP932 -t UTF-8; }

escaped() { grep -a -q "Escape ends the demo" "$work/game/debuglog.txt" 2>/dev/null; }
# still_naming WHAT: a second after the key, the naming is open and the game runs.
still_naming() {
  sleep 1
  ! escaped || fail "$1: an Escape the input method took ended the demo"
  kill -0 "$game_pid" 2>/dev/null || fail "$1: the game ended"
  ! named || fail "$1: a Return the input method took ended the naming: $(the_name)"
}
# expect_name GLOB: Return ended the naming with the name the glob matches.
expect_name() {
  poll 10 named || fail "Return did not end the naming (engine $(ibus engine 2>&1))"
  name=$(the_name)
  echo "$name"
  # shellcheck disable=SC2053
  [[ "$name" == $1 ]] || fail "the name is not what was typed: $name"
}
composing() { [ "$(ink)" -gt $((ink_focused + 60)) ]; }

case $case in
hangul | hangul-unforwarded)
  # 한, 글, then the digits, which end the syllable: the engine commits 글 before the 1 acts.
  spell gksrmf12
  press BackSpace Return
  expect_name '*called Hikari\?\?1'
  ;;
russian)
  press Cyrillic_a Cyrillic_ya Cyrillic_be 1 Return
  expect_name $'*called Hikari\xd0\xb0\xd1\x8f\xd0\xb11'  # аяб1
  ;;
dead-keys | dead-keys-plain)
  # Each layout's keys as its own keysyms: xdotool finds them in the keymap set. A key that ends a
  # sequence without a character of its own (BackSpace, Return) only ends it: it neither deletes the
  # character before nor counts for the game.
  setxkbmap -layout us -variant intl
  press a dead_acute space b dead_acute e
  press h i dead_acute BackSpace j
  press dead_acute Return
  still_naming "´ Return"
  setxkbmap -layout fr -variant ""
  press dead_circumflex space
  press k dead_circumflex BackSpace l
  setxkbmap -layout us -variant "" -option compose:ralt
  press Multi_key plus minus
  press e Multi_key apostrophe BackSpace f
  press Multi_key Return
  still_naming "Compose Return"
  typed=$'hij^kl\xc2\xb1ef'  # hij^kl±ef
  # Anthy composing か: a stray dead key and Return leave か composing and the naming open.
  if [ "$case" = dead-keys ] && [ -f /usr/share/ibus/component/anthy.xml ]; then
    engine=anthy
    poll 30 engine_runs || fail "the anthy engine did not start"
    setxkbmap -layout us -variant intl
    before=$(ink)
    press k a
    grown() { [ "$(ink)" -gt $((before + 20)) ]; }
    poll 10 grown || fail "the reading of ka is not drawn in the field"
    press dead_acute Return
    still_naming "か composing, ´ Return"
    press Return
    sleep 0.3
    typed+=か
  fi
  press Return
  expect_name "*called Hikaria'b\\?$typed"  # a'b?, then the rest as typed
  ;;
anthy-held)
  # The field's pixels, as a signature, and the last seen.
  field_look() { field_picture ppm:- | md5sum; }
  look=$(field_look)
  changed() {
    local now
    now=$(field_look)
    [ "$now" != "$look" ] && look=$now
  }
  # shown COMMAND...: keys pressed or held, and then drawn in the field (each key changes the
  # reading or ends it), before the next goes.
  shown() {
    "$@"
    within 30000 changed || fail "round $round: the field did not change after $*"
  }
  for round in 1 2 3; do
    for key in s o r a space; do shown press "$key"; done
    shown hold Return 1.2
    still_naming "round $round: sora Space, Return held"
    for key in k i; do shown press "$key"; done
    shown hold Escape 1.2
    still_naming "round $round: ki, Escape held"
  done
  press Return
  # 空 three times, and nothing of the cancelled readings.
  expect_name $'*called Hikari\xe7\xa9\xba*'  # 空
  suffix=$(LC_ALL=C.UTF-8 bash -c 's=${1#*called Hikari}; printf %s "$s"' _ "$name")
  [[ "$suffix" != *[\?\ -~]* ]] || fail "more than the conversions came to the name: $name"
  [ "$(LC_ALL=C.UTF-8 bash -c 'printf %s "${#1}"' _ "$suffix")" -eq 3 ] || fail "not three conversions: $name"
  ;;
anthy-escape)
  spell umi
  poll 10 composing || fail "the reading is not drawn in the field (ink $ink_focused, then $(ink))"
  press Escape
  still_naming "umi Escape"
  # The reading is gone: Return names the light as it was.
  press Return
  expect_name '*called Hikari'
  # Now no reading takes it: Escape is the game's.
  press Escape
  poll 10 escaped || fail "Escape outside a reading did not end the demo"
  ;;
anthy-escape-tapped)
  xdotool type --delay 80 sora
  poll 10 composing || fail "the reading is not drawn in the field (ink $ink_focused, then $(ink))"
  xdotool key --delay 300 space space Escape Escape
  still_naming "sora Space Space Escape Escape, tapped"
  ;;
anthy)
  spell sora
  poll 10 composing ||
    fail "the reading is not drawn in the field (ink $ink_focused, then $(ink); engine $(ibus engine 2>&1))"
  press space
  sleep 0.3
  press Return
  still_naming "sora Space Return"
  spell umi
  press space
  sleep 0.3
  press space
  candidates_at_field() {
    local w
    for w in $(xdotool search --onlyvisible --class ibus-ui-gtk3 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w" | sed 's/^/C/')"
      # Just below the field or just above it, starting at its left edge.
      [ "$CWIDTH" -gt 20 ] && [ "$CHEIGHT" -gt 20 ] || continue
      [ $((CX - field_x)) -ge -40 ] && [ $((CX - field_x)) -le 40 ] || continue
      [ "$CY" -ge $((field_y + field_h - 4)) ] && [ "$CY" -le $((field_y + field_h + 40)) ] && return 0
      [ $((CY + CHEIGHT)) -ge $((field_y - 40)) ] && [ $((CY + CHEIGHT)) -le $((field_y + 4)) ] && return 0
    done
    return 1
  }
  poll 10 candidates_at_field || {
    for w in $(xdotool search --onlyvisible --class ibus-ui-gtk3 2>/dev/null); do xdotool getwindowgeometry "$w"; done
    fail "no candidate window at the field (${field_x},${field_y})"
  }
  press Return
  still_naming "umi Space Space Return"
  press Return
  # 空 and a conversion of うみ, all of it in kanji or kana.
  expect_name $'*called Hikari\xe7\xa9\xba?*'  # 空
  suffix=$(LC_ALL=C.UTF-8 bash -c 's=${1#*called Hikari}; printf %s "$s"' _ "$name")
  [[ "$suffix" != *[\?\ -~]* ]] || fail "the committed conversions are not the name: $name"
  ;;
anthy-hung)
  kill -STOP "$ibus_pid"
  start=$(now_ms)
  press m a e
  # Held as a person holds them the keys take half a second; a wait for the daemon on each would
  # freeze the game for seconds.
  typed() { [ "$(ink)" -gt $((ink_focused + 20)) ]; }
  within 3000 typed || fail "the letters did not reach the field with the daemon stopped (ink $ink_focused, then $(ink))"
  echo "mae reached the field $(($(now_ms) - start)) ms after its first key"
  # Another game, while the daemon still hangs: its window opens.
  cp -r "$demo" "$work/second"
  "$qokari" "$work/second" >"$work/second.log" 2>&1 &
  second_pid=$!
  # (--all: without it xdotool takes a window of any pid that has the name.)
  second_window() { [ -n "$(xdotool search --all --onlyvisible --pid "$second_pid" --name '^Qokari demo$' 2>/dev/null)" ]; }
  poll 10 second_window || fail "a game started while the daemon hangs did not open its window"
  echo "a second game opened its window $(($(now_ms) - start)) ms after the first key"
  kill -KILL "$second_pid"
  wait "$second_pid" 2>/dev/null || true
  second_pid=""
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  poll 10 game_has_keyboard || fail "the game's window did not get the keyboard back"
  kill -CONT "$ibus_pid"
  # The daemon works through what it was sent; nothing of it may come to the field.
  sleep 1
  press Return
  expect_name '*called Hikarimae'  # just what was typed
  ;;
anthy-stopped)
  # Each start tries the daemon once: more starts than its listen queue holds.
  for start in $(seq 14); do
    rm -rf "$work/second"
    cp -r "$demo" "$work/second"
    "$qokari" "$work/second" >"$work/second.log" 2>&1 &
    second_pid=$!
    second_window() { [ -n "$(xdotool search --all --onlyvisible --pid "$second_pid" --name '^Qokari demo$' 2>/dev/null)" ]; }
    poll 10 second_window || fail "start $start of a game with the daemon stopped did not open its window"
    kill -KILL "$second_pid"
    wait "$second_pid" 2>/dev/null || true
    second_pid=""
  done
  echo "14 more games opened their window"
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  poll 10 game_has_keyboard || fail "the game's window did not get the keyboard back"
  # The field is left (a click on the sky) and visited again; the letter typed reaches it each time.
  letters=abcdefgh
  for ((visit = 0; visit < ${#letters}; visit++)); do
    xdotool mousemove --sync $((field_x - 200)) $((field_y - 200)) click 1
    sleep 0.3
    xdotool mousemove --sync $((field_x + 100)) $((field_y + 11)) click 1
    before=$(ink)
    press "${letters:visit:1}"
    more_ink() { [ "$(ink)" -gt $((before + 5)) ]; }
    within 3000 more_ink || fail "visit $((visit + 1)): the letter did not reach the field (ink $before, then $(ink))"
  done
  press Return
  expect_name "*called Hikari$letters"
  ;;
anthy-stopped-after | anthy-stopped-after-term)
  to_field() { xdotool mousemove --sync $((field_x + 100)) $((field_y + 11)) click 1; }
  to_sky() { xdotool mousemove --sync $((field_x - 200)) $((field_y - 200)) click 1; }
  ink_was() { before=$(ink); }
  grew() { [ "$(ink)" -gt $((before + 5)) ]; }
  # The composition of "a" is the reading あ, underlined: more ink than the letter a.
  ink_was
  press a
  poll 10 grew || fail "the reading of a is not drawn in the field (ink $before, then $(ink))"
  sleep 0.3
  reading_ink=$(($(ink) - before))
  press Return
  still_naming "a Return"
  ink_focused=$(ink)
  to_sky
  left() { [ "$(ink)" -lt "$ink_focused" ]; }
  within 3000 left || fail "a click on the sky did not take the caret from the field"
  ink_left=$(ink)
  caret_shown() { [ "$(ink)" -gt "$ink_left" ]; }
  caret_gone() { [ "$(ink)" -le "$ink_left" ]; }
  # visit_field_again TIMES: the field gains and loses the focus, no key typed; every tenth time the
  # caret must come and go with it, or the game no longer draws.
  visit_field_again() {
    local visit start
    start=$(now_ms)
    for ((visit = 1; visit <= $1; visit++)); do
      if ((visit % 10 != 0)); then
        # One xdotool for the visit, so that a loaded machine does not stretch it.
        xdotool mousemove --sync $((field_x + 100)) $((field_y + 11)) click 1 sleep 0.25 \
          mousemove --sync $((field_x - 200)) $((field_y - 200)) click 1 sleep 0.25
        continue
      fi
      to_field
      sleep 0.25
      within 5000 caret_shown || fail "visit $visit: the caret does not show; the game no longer draws"
      to_sky
      sleep 0.25
      within 5000 caret_gone || fail "visit $visit: the caret stays; the game no longer draws"
    done
    echo "$1 visits to the field in $(($(now_ms) - start)) ms"
  }
  kill -STOP "$ibus_pid"
  visit_field_again 60
  to_field
  within 5000 caret_shown || fail "the caret does not show after the visits"
  ink_was
  press a
  within 3000 grew || fail "a did not reach the field with the daemon stopped (ink $before, then $(ink))"
  sleep 0.3
  letter_ink=$(($(ink) - before))
  ink_was
  press b
  within 3000 grew || fail "b did not reach the field with the daemon stopped (ink $before, then $(ink))"
  echo "with the daemon stopped a and b reached the field (the reading of a drew $reading_ink, the letter $letter_ink)"
  [ "$reading_ink" -gt $((letter_ink + 10)) ] || fail "the reading of a and the letter cannot be told apart"
  if [ "$case" = anthy-stopped-after-term ]; then
    kill -TERM "$game_pid"
    start=$(now_ms)
    ended_game() { ! kill -0 "$game_pid" 2>/dev/null; }
    within 10000 ended_game || fail "the game did not end at SIGTERM"
    wait "$game_pid" && status=0 || status=$?
    game_pid=""
    echo "the game ended $(($(now_ms) - start)) ms after SIGTERM, status $status"
    # (The sanitizers' leak check, run at the end, fails the status by itself.)
    in_order() {
      [ "$status" -eq 0 ] || { [ "$status" -eq 1 ] && grep -q 'ERROR: LeakSanitizer' "$work/game.log" &&
        ! grep -q 'ERROR: AddressSanitizer\|runtime error' "$work/game.log"; }
    }
    in_order || fail "the game did not end in order at SIGTERM (status $status)"
  else
    # Going on, the daemon is taken back: at once when the game kept its connection, else at the
    # game's next try, after a pause of at most 30 s.
    kill -CONT "$ibus_pid"
    start=$(now_ms) composes=""
    while [ "$(now_ms)" -lt $((start + 45000)) ]; do
      ink_was
      press a
      within 3000 grew || fail "a did not reach the field after the daemon went on (ink $before, then $(ink))"
      sleep 0.3
      if [ $(($(ink) - before)) -gt $(((reading_ink + letter_ink) / 2)) ]; then composes=yes; break; fi
      press BackSpace
      sleep 1
    done
    [ -n "$composes" ] || fail "a does not compose since the daemon went on"
    echo "a composes again $(($(now_ms) - start)) ms after the daemon went on"
    press Return
    still_naming "a Return, the daemon back"
  fi
  ;;
anthy-restart | anthy-late)
  start_ibus
  press a Return
  sleep 0.3
  press Return
  expect_name '*called Hikariあ'  # the daemon started again is used
  ;;
*) fail "no such case: $case" ;;
esac
echo "1 passed, 0 failed"
