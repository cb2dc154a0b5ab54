#!/usr/bin/env bash
# Placeholder until the end-to-end runner is written.
exit 0
