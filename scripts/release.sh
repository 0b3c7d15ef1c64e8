# The main job's release build; sourced by scripts/run and scripts/bench.
# Everything the install and build steps print goes to standard error, with
# one line saying what is happening. Plain POSIX shell: scripts/run runs it
# under /bin/sh, which starts in a fraction of bash's time.
QORM_RUN_BUILD=${QORM_RUN_BUILD_DIR:-$ROOT/build-release}
QORM_RUN_TARGETS="qorm-host qorm qorm-floor qorm-make-bench qorm-bench"
# Touched when a build succeeds: ninja is asked only when something in the
# source tree is newer (an edited file, or a folder whose entries changed),
# which saves the 40 ms of its own check, glob verification included, on
# every run.
QORM_RUN_STAMP="$QORM_RUN_BUILD/.qorm-run-stamp"

qorm_release_build() {
  local stamp="$QORM_RUN_STAMP.new"
  touch "$stamp"
  ninja -C "$QORM_RUN_BUILD" $QORM_RUN_TARGETS && mv -f "$stamp" "$QORM_RUN_STAMP"
}

qorm_release_ready() {
  if [ ! -d "$QORM_RUN_BUILD" ] || [ ! -f "$QORM_RUN_BUILD/build.ninja" ]; then
    echo "qorm: building the main job, once…"
    . "$ROOT/scripts/deps.sh"
    qorm_install_missing $QORM_PACKAGES $QORM_RELEASE_PACKAGES
    cmake -S "$ROOT" -B "$QORM_RUN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORM_SANITIZE=OFF
    qorm_release_build
  elif [ ! -f "$QORM_RUN_STAMP" ] ||
       [ -n "$(find "$ROOT/CMakeLists.txt" "$ROOT/cmake" "$ROOT/platform" "$ROOT/foundation" "$ROOT/dom" \
                 "$ROOT/tasks" "$ROOT/content" "$ROOT/extras" "$ROOT/host" "$ROOT/tools" \
                 -newer "$QORM_RUN_STAMP" -print -quit 2>/dev/null)" ]; then
    echo "qorm: rebuilding the main job…"
    qorm_release_build
  fi
}
