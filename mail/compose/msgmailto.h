// Message composition and sending: the calls the network library makes.
#pragma once

// Turns a mailto: form action into the mailto: address to load and the
// header block to send with the form (new strings); 0 or a negative error.
// The post data is not read: the form's fields travel as the body.
int MSG_MakeFormPostMessage(const char* mailtoUrl, const char* postData, char** outUrl, char** outHeaders);
