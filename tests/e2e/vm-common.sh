# Sourced by the two VM runs (run-vm.sh, tests/wine_e2e/run-wine-vm.sh): their
# shared options and the boot that reads the guest's result line.

# Sets bench and filter from the options --bench and --filter F; the first
# argument names the calling script in messages.
vm_read_options() {
  local script=$1
  shift
  bench=0
  filter=
  while [[ $# -gt 0 ]]; do
    case $1 in
      --bench) bench=1 ;;
      --filter) filter=$2; shift ;;
      *) echo "$script: unknown option $1" >&2; exit 2 ;;
    esac
    shift
  done
}

# vm_boot SCRIPT KERNEL_DIR INITRD LOG SECONDS [QEMU_ARGUMENT...]
# Boots the kernel of KERNEL_DIR with INITRD on one CPU, the serial console
# shown and kept in LOG, for at most SECONDS, and sets vm_result to the number
# that the guest printed as "E2E-RESULT: N"; exits 1 when it printed none.
vm_boot() {
  local script=$1 kernel_dir=$2 initrd=$3 log=$4 seconds=$5
  shift 5
  # TCG: KVM on nested build machines without vmx/svm hangs the stock kernel.
  local accel=tcg
  if [[ -r /dev/kvm && -w /dev/kvm ]] && grep -qE 'vmx|svm' /proc/cpuinfo; then
    accel=kvm
  fi
  echo "$script: booting $(cat "$kernel_dir/version") ($accel), host load average $(cut -d" " -f1-3 /proc/loadavg), log in $log"
  local qemu_status
  set +e
  timeout "$seconds" qemu-system-x86_64 -accel "$accel" "$@" -smp 1 \
    -nographic -no-reboot -monitor none -serial stdio -nodefaults \
    -kernel "$kernel_dir/vmlinux" -initrd "$initrd" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" < /dev/null | tee "$log"
  qemu_status=${PIPESTATUS[0]}
  set -e
  vm_result=$(tr -d '\r' < "$log" | sed -n 's/^E2E-RESULT: \([0-9]*\)$/\1/p' | tail -n1)
  if [[ -z "$vm_result" ]]; then
    echo "$script: the VM gave no result (qemu status $qemu_status)" >&2
    exit 1
  fi
}
