# Sourced by the scripts that run the game under Xvfb. start_xvfb PREFIX starts an X server larger than the
# 600x800 window, so none of it is clipped, on a free display (-displayfd picks one, so parallel runs do
# not collide), and exports DISPLAY and the dummy sound driver, since Xvfb has no sound card. It sets
# xvfb_pid and needs $tmp, a scratch folder; on failure it prints PREFIX and exits.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 800x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  i=0
  while [ ! -s "$tmp/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$tmp/display" ] || { cat "$tmp/xvfb.log"; echo "$1 Xvfb did not start"; exit 1; }
  DISPLAY=:$(cat "$tmp/display")
  export DISPLAY
  SDL_AUDIODRIVER=dummy
  export SDL_AUDIODRIVER
}
