# The main job's release build; sourced by scripts/run and scripts/bench.
# Everything the install and build steps print goes to standard error, with
# one line saying what is happening.
QORM_RUN_BUILD=${QORM_RUN_BUILD_DIR:-$ROOT/build-release}
QORM_RUN_TARGETS="qorm-host qorm qorm-floor qorm-make-bench qorm-bench"

qorm_release_ready() {
  if [ ! -f "$QORM_RUN_BUILD/build.ninja" ]; then
    echo "qorm: building the main job, once…"
    . "$ROOT/scripts/deps.sh"
    qorm_install_missing $QORM_PACKAGES $QORM_RELEASE_PACKAGES
    cmake -S "$ROOT" -B "$QORM_RUN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORM_SANITIZE=OFF
    ninja -C "$QORM_RUN_BUILD" $QORM_RUN_TARGETS
  elif [ "$(ninja -C "$QORM_RUN_BUILD" -n $QORM_RUN_TARGETS | tail -n 1)" != "ninja: no work to do." ]; then
    echo "qorm: rebuilding the main job…"
    ninja -C "$QORM_RUN_BUILD" $QORM_RUN_TARGETS
  fi
}
