# SPDX-License-Identifier: MIT
# bash completion for kivoadmin-cli. Completes commands, options and their fixed values; stream
# names are not completed, since that would mean connecting to the server on a key press.
_kivoadmin_cli()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --password-file | --names-from | --hosts-file)
            _filedir
            return
            ;;
        --host)
            _known_hosts_real -- "$cur"
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'table tsv json' -- "$cur"))
            return
            ;;
        --timeout)
            return
            ;;
    esac

    local command="" i operands=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --host | --password-file | --timeout | --format | --names-from | --hosts-file)
                ((i++))
                ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                else
                    ((operands++))
                fi
                ;;
        esac
    done

    local common='--host --hosts-file --password-file --password-stdin --timeout --quiet --help --version'
    if [[ $cur == -* ]]; then
        case $command in
            list) COMPREPLY=($(compgen -W "$common --format" -- "$cur")) ;;
            set) COMPREPLY=($(compgen -W "$common --name-base64 --names-from --verify" -- "$cur")) ;;
            history) COMPREPLY=($(compgen -W "--host --since --format --help" -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W "$common" -- "$cur")) ;;
        esac
        return
    fi

    case $command in
        "") COMPREPLY=($(compgen -W 'list set remember history' -- "$cur")) ;;
        set)
            # set NAME... on|off, or set --names-from FILE on|off: after a name, the value may
            # follow, or another name; with --names-from only the value.
            if ((operands >= 1)) || [[ " ${words[*]:1:cword-1} " == *" --names-from "* ]]; then
                COMPREPLY=($(compgen -W 'on off' -- "$cur"))
            fi
            ;;
    esac
} &&
    complete -F _kivoadmin_cli kivoadmin-cli
