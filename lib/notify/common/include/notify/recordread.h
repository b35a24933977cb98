#pragma once
// The read by id of the notification records (SMS accounts, Slack webhooks), whose ids are
// ObjectIds held as 24 hexadecimal digits.
#include <string>

#include "dbaccess/mongodbbase.h"

namespace NOTIFY {

// Clears the error text and the record's id, runs Init, then reads the document whose "_id" is
// the ObjectId of idText (idText itself as a string when it is not 24 hexadecimal digits). 0 when
// read; -47 not found or the database client failed (its text in error, logged as
// function(line) DBError); -50 empty id or no connection. The record holds an id only when read.
int ReadRecordById(DBACCESS::MongoDBBase& record, const std::string& idText, std::string& error,
                   const char* function, int line);

}  // namespace NOTIFY
