# bash completion for ostwand-cli                          -*- shell-script -*-
# SPDX-License-Identifier: GPL-3.0-or-later

_ostwand_cli()
{
    local cur prev words cword
    _init_completion || return

    local options="--board --preset --set --range --nor-size --nor-chips --method
        --board-timeout --map --reads --ecc --skip-bad-blocks --truncate --layout-from-chip --no-lock --grow --json --quiet
        --verbose --version --help"

    case $prev in
        --board)
            COMPREPLY=($(compgen -W "usb usb:all simulator socket:" -- "$cur"))
            return ;;
        --method)
            COMPREPLY=($(compgen -W "buffered word double" -- "$cur"))
            return ;;
        --preset)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(ostwand-cli presets 2>/dev/null | sed -n 's/^[a-z]*: //p')" -- "$cur"))
            return ;;
        --ecc)
            COMPREPLY=($(compgen -W "hamming" -- "$cur"))
            return ;;
        --set | --range | --nor-size | --nor-chips | --board-timeout | --reads)
            return ;;
        --map)
            _filedir png
            return ;;
    esac

    # The command's words so far, options and their values left out.
    local i command=() after_dashes=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --) after_dashes=1 ;;
            --board | --preset | --set | --range | --nor-size | --nor-chips | --method | --board-timeout | --map | --reads | --ecc)
                [[ -z $after_dashes ]] && ((i++)) ;;
            --*) [[ -z $after_dashes ]] || command+=("${words[i]}") ;;
            *) command+=("${words[i]}") ;;
        esac
    done
    [[ ${command[0]} == help ]] && command=("${command[@]:1}")

    if [[ $cur == -* && -z $after_dashes ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case ${#command[@]} in
        0)
            COMPREPLY=($(compgen -W "nor nand selftest set-address set-data patch boards presets help" -- "$cur")) ;;
        1)
            case ${command[0]} in
                nor) COMPREPLY=($(compgen -W "dump flash verify blank erase cfi detect id" -- "$cur")) ;;
                nand) COMPREPLY=($(compgen -W "dump flash verify blank erase id scan ecc" -- "$cur")) ;;
                patch) _filedir ;;
            esac ;;
        *)
            case "${command[0]} ${command[1]}" in
                "nor dump" | "nor flash" | "nor verify" | "nor cfi" | "nand dump" | "nand flash" | "nand verify" | "nand ecc" | patch\ *) _filedir ;;
            esac ;;
    esac
} &&
    complete -F _ostwand_cli ostwand-cli
