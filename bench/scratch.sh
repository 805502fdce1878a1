# shellcheck shell=bash
# Read (sourced) by the bench scripts: a scratch folder `work`, removed at exit, with a home
# of its own for the programs' settings (the bench never reads or writes the user's), and
# the machine's cores and load, which every figure is read beside.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
