// The SMTP module's simple-mail POST already builds exactly this load;
// posting a calendar answer is that with the caller's header lines.
#include "mail/protocols/mailtopost.h"

#include "mail/protocols/smtp.h"

int NET_PostMailtoMessage(ViewContext* context, const char* addresses, const char* subject, const char* headers,
                          const char* body) {
  return NET_SendSimpleMail(context, addresses, subject, headers, body);
}
