#!/usr/bin/env bash
# Builds the threaded units with ThreadSanitizer in build/tsan and runs them.
# Kept apart from the main sanitizer build: TSan cannot share a binary with ASan.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(platform_window_tests platform_mfc_session_tests platform_dokan_tests core_cloud_box_worker_test
         core_mapping_disk_test core_mapping_fs_test core_box_workers_test shell_dispatcher_test
         shell_key_unlock_test shell_key_pull_lock_test shell_console_pipe_test platform_usersession_tests
         vdisklib_background_zeroing_tests core_request_channel_test advtool_cloud_decrypt_test
         platform_desktop_tests mainapp_desktop_remote_tests platform_watch_tests
         advtool_tool_window_test advtool_dialogs_test mainapp_dialog_host_tests
         mainapp_remote_dialog_host_tests platform_asuser_tests platform_fuse_tests
         platform_vdiskdriver_read_ahead_tests core_sync_folder_look_test)

build=build/tsan
# -g1: line tables only, all a report's stacks need, at less compile and link.
# clang builds the sanitized code in about two thirds of GCC's time.
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLOCKVANE_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
for t in "${targets[@]}"; do
  exe=$(find "$build" -type f -name "$t" -perm -u+x | head -n1)
  "$exe" --gtest_brief=1
done
