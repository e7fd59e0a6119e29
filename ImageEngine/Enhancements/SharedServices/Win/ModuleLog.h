// The module log "ImageProcessing": where the engine writes its messages.
#ifndef SHARED_SERVICES_MODULE_LOG_H
#define SHARED_SERVICES_MODULE_LOG_H

#include "AbstractLogger.h"

// Created on the first call; every call returns the same logger.
AbstractLogger* ImageProcessingLogger();

#endif
